/*
 * Tests path expansion and location choice against controlled environment variables. ScopedEnv
 * sets or unsets one variable for a test, and TempDir supplies a real directory that stands in for
 * the executable's. Table-driven cases trace each expansion rule and each step of the
 * configuration search order. Each table row carries its input as a failure label.
 */
#include "app/locations.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// out starts as "stale", so a result that kept old contents would show up in a comparison. A
// failed expansion comes back as "<failed>", which lets success and failure share one
// expected-output column.
std::string expanded(const std::string& input, bool* ok = nullptr) {
  std::string out = "stale";
  bool result = expand_path(input, out);
  if (ok != nullptr) *ok = result;
  return result ? out : "<failed>";
}

TEST(ExpandPath, ReferencesAndOrdinaryBytes) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv x1("_X1", "val");
  // The value holds "%" and "$" references so that the two rows below can show an expanded value
  // is never expanded again.
  ScopedEnv odd("QTEST_ODD", "50%$HOME%");
  ScopedEnv unset("QTEST_UNSET", std::nullopt);
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"", ""},
      {"plain\\path.txt", "plain\\path.txt"},
      {"~", "/home/u"},
      {"~/h.txt", "/home/u/h.txt"},
      {"~name", "/home/uname"},
      {"a~b", "a~b"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"cost $", "cost $"},
      {"$_X1.log", "val.log"},
      {"%_X1%\\h", "val\\h"},
      {"${_X1}", "${_X1}"},
      {"%QTEST_ODD%", "50%$HOME%"},
      {"$QTEST_ODD/x", "50%$HOME%/x"},
      {"%_X1", "%_X1"},
      {"%QTEST_UNSET%", "<failed>"},
      {"$QTEST_UNSET", "<failed>"},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded(c.input), c.output) << c.input;
}

TEST(ExpandPath, HomeFallsBackToUserProfile) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", "C:\\Users\\u");
  EXPECT_EQ(expanded("~\\history.txt"), "C:\\Users\\u\\history.txt");
  // With both HOME and USERPROFILE unset, only an input starting with "~" fails, and "no tilde"
  // still expands.
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(expanded("~\\history.txt"), "<failed>");
  EXPECT_EQ(expanded("no tilde"), "no tilde");
}

TEST(ExpandPath, VariableNamesMayStartWithADigit) {
  ScopedEnv v("9LIVES", "cat");
  EXPECT_EQ(expanded("$9LIVES"), "cat");
}

struct ConfigPathRun {
  std::string path;
  std::string initial_query;
};

ConfigPathRun resolve(std::vector<const char*> args, const std::string& exe_dir) {
  // argv mirrors a real command line: argv[0] is the program name and a nullptr ends the array,
  // and argc leaves out that terminator.
  std::vector<char*> argv{const_cast<char*>("quendrel")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  ConfigPathRun run;
  run.path = resolve_config_path(static_cast<int>(argv.size()) - 1, argv.data(), run.initial_query, exe_dir);
  return run;
}

class ConfigPath : public ::testing::Test {
 protected:
  // QUENDREL_CONF is unset and the per-user variables are fixed to known names, so every run
  // reaches the same fallback. fallback_ picks the APPDATA form when the path separator is a
  // backslash and the XDG form otherwise.
  ScopedEnv conf_{"QUENDREL_CONF", std::nullopt};
  ScopedEnv appdata_{"APPDATA", "APPDATA_DIR"};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", "XDG_DIR"};
  TempDir exe_dir_;
  std::string fallback_ =
      platform::join_path(platform::join_path(platform::PATH_SEPARATOR == '\\' ? "APPDATA_DIR" : "XDG_DIR", "quendrel"),
                          "quendrel.toml");
};

TEST_F(ConfigPath, OptionsAndThePositionalQuery) {
  struct Case {
    std::vector<const char*> args;
    const char* path;  // nullptr: the fallback
    const char* query;
  };
  const Case cases[] = {
      {{"-c", "a.toml"}, "a.toml", ""},
      {{"--config", "a.toml", "git"}, "a.toml", "git"},
      {{"git", "-c", "a.toml"}, "a.toml", "git"},
      {{"-c", "a.toml", "-c", "b.toml"}, "b.toml", ""},
      {{"-c", "a.toml", "-c", ""}, nullptr, ""},
      {{"-c", "", "git"}, nullptr, "git"},
      {{"--config"}, nullptr, "--config"},
      {{"git", "log", "-c"}, nullptr, "git"},
      {{}, nullptr, ""},
  };
  for (const auto& c : cases) {
    const ConfigPathRun run = resolve(c.args, exe_dir_.path().string());
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.path, c.path ? c.path : fallback_) << label;
    EXPECT_EQ(run.initial_query, c.query) << label;
  }
}

TEST_F(ConfigPath, SearchOrder) {
  // Fallback first: nothing beside the executable, no QUENDREL_CONF, file absent there too.
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, fallback_);

  const std::string beside = exe_dir_.file("quendrel.toml");
  testing::write_file(beside, "");
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, beside);
  // An empty executable directory skips the beside-the-executable check even though the file
  // exists there.
  EXPECT_EQ(resolve({}, "").path, fallback_) << "unknown executable directory";

  ScopedEnv conf("QUENDREL_CONF", "from-env.toml");
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, "from-env.toml");
  EXPECT_EQ(resolve({"-c", "opt.toml"}, exe_dir_.path().string()).path, "opt.toml");
}

TEST_F(ConfigPath, ADirectoryBesideTheExecutableCountsAsPresent) {
  // The "file" here is a directory, and path_status reports it as existing all the same.
  platform::create_directories(exe_dir_.file("quendrel.toml"));
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, exe_dir_.file("quendrel.toml"));
}

TEST_F(ConfigPath, WithoutAnyTemplateTheCurrentDirectory) {
  // With every variable the templates need unset, no template expands, and the bare file name in
  // the current directory is left.
  ScopedEnv appdata("APPDATA", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, "quendrel.toml");
}

TEST(DefaultDbPath, FollowsThePlatformRule) {
  ScopedEnv local("LOCALAPPDATA", "LOCAL_DIR");
  ScopedEnv xdg("XDG_DATA_HOME", "DATA_DIR");
  if (platform::PATH_SEPARATOR == '\\') {
    EXPECT_EQ(default_db_path("C:\\tools"), "C:\\tools\\quendrel.db");
    EXPECT_EQ(default_db_path(""), "LOCAL_DIR\\quendrel\\quendrel.db");
  } else {
    // On this branch the database does not go beside the executable even when its directory is
    // known. Without XDG_DATA_HOME, the test expects a path built under HOME.
    EXPECT_EQ(default_db_path("/opt/tools"), "DATA_DIR/quendrel/quendrel.db");
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(default_db_path(""), "/home/u/.local/share/quendrel/quendrel.db");
  }
  ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(default_db_path(""), "quendrel.db");
}

TEST(EnsureParentDirectory, CreatesMissingLevelsOuterFirst) {
  TempDir dir;
  const std::string db = platform::join_path(platform::join_path(dir.file("one"), "two"), "q.db");
  ensure_parent_directory(db);
  EXPECT_EQ(platform::path_status(platform::parent_path(db)), platform::PathStatus::Exists);
  // Only the directories above the path are created; the database file itself is never made.
  EXPECT_EQ(platform::path_status(db), platform::PathStatus::Missing) << "the file itself is not made";
  ensure_parent_directory("bare.db");  // nothing to create, nothing to fail
}

TEST(ExecutableDir, IsTheParentOfTheRunningProgram) {
  const std::string dir = executable_dir();
  ASSERT_FALSE(dir.empty());
  // Expects the test binary, named "app_test" with ".exe" when the separator is a backslash, to be
  // in the returned directory.
  EXPECT_EQ(platform::path_status(platform::join_path(dir, "app_test" + std::string(platform::PATH_SEPARATOR == '\\' ? ".exe" : ""))),
            platform::PathStatus::Exists);
}

}  // namespace
}  // namespace quendrel
