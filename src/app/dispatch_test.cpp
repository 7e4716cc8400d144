#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "modules/module_host.h"
#include "test_support.h"

namespace quendrel {
namespace {

struct Case {
  std::vector<const char*> args;  // after the program name
  Dispatch::Kind kind;
  const char* module;
  int module_argc;
  int offset;
};

TEST(Dispatch, CommandWordsCountOnlyWhereTheyStand) {
  using K = Dispatch::Kind;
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
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("quendrel")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    const Dispatch d = classify_command_line(static_cast<int>(argv.size()) - 1, argv.data());
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(d.kind, c.kind) << label;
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
  return run_module(d.module_name, d.module_argc, argv.data() + d.module_argv_offset);
}

TEST(RunModule, ModuleSeesItsArgumentsAndItsResultIsTheStatus) {
  testing::TempDir dir;
  const std::string out = dir.file("argv.txt");
  testing::ScopedEnv out_env("QUENDREL_TESTMOD_OUT", out);
  testing::ScopedEnv exit_env("QUENDREL_TESTMOD_EXIT", "37");
  EXPECT_EQ(run_as_program({"--run", "quendrel_testmod_alias_is_not_needed"}), 1);  // no such library

  // The test module is built as quendrel_testmod: its module name is "testmod".
  EXPECT_EQ(run_as_program({"--run", "testmod", "x", "y z"}), 37);
  EXPECT_EQ(testing::read_file(out), "argc=3\ntestmod\nx\ny z\n(null)\n");

  testing::ScopedEnv exit_zero("QUENDREL_TESTMOD_EXIT", "0");
  EXPECT_EQ(run_as_program({"--run", "testmod"}), 0);
  EXPECT_EQ(testing::read_file(out), "argc=1\ntestmod\n(null)\n");
}

}  // namespace
}  // namespace quendrel
