/*
 * Table-driven checks of the dispatch functions. Each case builds a null-terminated argv with
 * "quendrel" in front and compares the kind and fields, or the compacted rest of the line. Running
 * a module is checked end to end with the test module library. It writes its argc and arguments to
 * the file named by QUENDREL_TESTMOD_OUT and exits with QUENDREL_TESTMOD_EXIT.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/module_host.h"
#include "test_support.h"

namespace quendrel {
namespace {

// module_argc and offset are compared only for Module cases, and shell only for InitShell cases;
// the other fields are placeholders.
struct Case {
  std::vector<const char*> args;  // after the program name
  Dispatch::Kind kind;
  const char* module;
  int module_argc;
  int offset;
  const char* shell = "";  // for InitShell
};

TEST(Dispatch, CommandWordsCountOnlyWhereTheyStand) {
  using K = Dispatch::Kind;
  // Mostly pairs of cases that differ in position, count or case of one word, so a rule that
  // looked past argv[1] or matched loosely would break one of a pair.
  const Case cases[] = {
      {{"--version"}, K::Version, "", 0, 0},
      {{"-v"}, K::Version, "", 0, 0},
      {{"--version", "x"}, K::Interactive, "", 0, 0},
      {{"-v", "-v"}, K::Interactive, "", 0, 0},
      {{}, K::Interactive, "", 0, 0},
      {{"--run"}, K::Interactive, "", 0, 0},
      {{"--run", "cmd", "a", "b"}, K::Module, "cmd", 3, 2},
      {{"--run", ""}, K::Module, "", 1, 2},
      {{"cmd"}, K::Module, "cmd", 1, 1},
      {{"--cmd", "a", "b"}, K::Module, "cmd", 3, 1},
      {{"git", "cmd"}, K::Interactive, "", 0, 0},
      {{"CMD"}, K::Interactive, "", 0, 0},
      {{"--help"}, K::Help, "", 0, 0},
      {{"-h", "x"}, K::Help, "", 0, 0},
      {{"x", "--help"}, K::Interactive, "", 0, 0},
      {{"--HELP"}, K::Interactive, "", 0, 0},
      {{"init"}, K::Init, "", 0, 0},
      {{"init", "fish"}, K::InitShell, "", 0, 0, "fish"},
      {{"init", "a", "b"}, K::InitShell, "", 0, 0, ""},
      {{"init", "bash", "-c", "q.toml"}, K::InitShell, "", 0, 0, "bash"},
      {{"init", "--config", "q.toml", "zsh"}, K::InitShell, "", 0, 0, "zsh"},
      {{"init", "-c", "q.toml"}, K::InitShell, "", 0, 0, ""},
      {{"init", "zsh", "-c"}, K::InitShell, "", 0, 0, ""},
      {{"git", "init"}, K::Interactive, "", 0, 0},
  };
  for (const auto& c : cases) {
    // The functions take char**, hence the casts. The take_* functions only rearrange pointers in
    // the vector and never write into the literals.
    std::vector<char*> argv{const_cast<char*>("quendrel")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    // The trailing null is not counted, matching main's argc and argv.
    const Dispatch d = classify_command_line(static_cast<int>(argv.size()) - 1, argv.data());
    // The label is only the first argument, enough to tell most failing cases apart.
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(d.kind, c.kind) << label;
    if (c.kind == K::InitShell) {
      EXPECT_EQ(d.shell, c.shell) << label;
    }
    if (c.kind == K::Module) {
      EXPECT_EQ(d.module_name, c.module) << label;
      EXPECT_EQ(d.module_argc, c.module_argc) << label;
      EXPECT_EQ(d.module_argv_offset, c.offset) << label;
    }
  }
}

// Runs the program's dispatch for `args` (after the program name) up to the module call.
int run_as_program(std::vector<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("quendrel")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  const Dispatch d = classify_command_line(static_cast<int>(argv.size()) - 1, argv.data());
  EXPECT_EQ(d.kind, Dispatch::Kind::Module);
  // Hands over the module's slice: {"--run", "testmod", "x", "y z"} gives argc 3 and {"testmod",
  // "x", "y z"}, still null-terminated.
  return run_module(d.module_name, d.module_argc, argv.data() + d.module_argv_offset);
}

TEST(RunModule, ModuleSeesItsArgumentsAndItsResultIsTheStatus) {
  testing::TempDir dir;
  const std::string out = dir.file("argv.txt");
  testing::ScopedEnv out_env("QUENDREL_TESTMOD_OUT", out);
  testing::ScopedEnv exit_env("QUENDREL_TESTMOD_EXIT", "37");
  // A name with no matching library gives status 1.
  EXPECT_EQ(run_as_program({"--run", "quendrel_testmod_alias_is_not_needed"}), 1);  // no such library

  // The test module is built as quendrel_testmod: its module name is "testmod".
  EXPECT_EQ(run_as_program({"--run", "testmod", "x", "y z"}), 37);
  // One line for the count, one for each argument, then "(null)" for the null the module sees at
  // argv[argc].
  EXPECT_EQ(testing::read_file(out), "argc=3\ntestmod\nx\ny z\n(null)\n");

  // Exit status set to 0 for the remaining call.
  testing::ScopedEnv exit_zero("QUENDREL_TESTMOD_EXIT", "0");
  EXPECT_EQ(run_as_program({"--run", "testmod"}), 0);
  // Only the second run's lines are expected, so the file is rewritten on each run, not appended
  // to.
  EXPECT_EQ(testing::read_file(out), "argc=1\ntestmod\n(null)\n");
}

// "--config --output --output stdout": the first "--output" is the config path and stays, the next
// pair is taken, so mode is Stdout and the rest is {"--config", "--output"}.
TEST(Dispatch, OutputOptionIsTakenOutOfTheSearchLine) {
  const struct {
    std::vector<const char*> args;
    bool ok;
    std::optional<OutputMode> mode;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, true, std::nullopt, {}},
      {{"--output", "stdout"}, true, OutputMode::Stdout, {}},
      {{"git", "--output", "osc52", "-c", "q.toml"}, true, OutputMode::Osc52, {"git", "-c", "q.toml"}},
      {{"--output", "both", "--output", "clipboard", "x"}, true, OutputMode::Clipboard, {"x"}},
      {{"-c", "--output", "stdout"}, true, std::nullopt, {"-c", "--output", "stdout"}},
      {{"--config", "--output", "--output", "stdout"}, true, OutputMode::Stdout, {"--config", "--output"}},
      {{"git", "--output"}, true, std::nullopt, {"git", "--output"}},
      {{"--output", "Stdout"}, false, std::nullopt, {}},
      {{"--output", ""}, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("quendrel")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    std::optional<OutputMode> mode;
    std::string bad;
    const std::string label = ::testing::PrintToString(c.args);
    ASSERT_EQ(take_output_option(argc, argv.data(), mode, bad), c.ok) << label;
    if (!c.ok) {
      // In both failing cases the rejected word is the one after "--output", which is args[1].
      EXPECT_EQ(bad, c.args[1]) << label;
      continue;
    }
    EXPECT_EQ(mode, c.mode) << label;
    // The words left between argv[1] and the new argc, in order.
    const std::vector<std::string> rest(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(rest, c.rest) << label;
    // The compacted line must still end with a null at argv[argc].
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr) << label;
  }
}

// Same table shape for take_flag: duplicates are all removed, a flag used as a config path stays,
// and near misses ("--query-from-envx", upper case) are kept.
TEST(Dispatch, QueryFromEnvFlagIsTakenOutOfTheSearchLine) {
  const struct {
    std::vector<const char*> args;
    bool found;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, {}},
      {{"--query-from-env"}, true, {}},
      {{"git", "--query-from-env", "-c", "q.toml"}, true, {"git", "-c", "q.toml"}},
      {{"--query-from-env", "--query-from-env"}, true, {}},
      {{"-c", "--query-from-env"}, false, {"-c", "--query-from-env"}},
      {{"--config", "--query-from-env", "--query-from-env"}, true, {"--config", "--query-from-env"}},
      {{"--query-from-envx", "--QUERY-FROM-ENV"}, false, {"--query-from-envx", "--QUERY-FROM-ENV"}},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("quendrel")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(take_flag(argc, argv.data(), QUERY_FROM_ENV_FLAG), c.found) << label;
    const std::vector<std::string> rest(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(rest, c.rest) << label;
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr) << label;
  }
}

}  // namespace
}  // namespace quendrel
