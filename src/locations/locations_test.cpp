/*
 * Tests configuration, database and executable path resolution against the real process
 * environment, with ScopedEnv fixing each variable for a test's scope. A TempDir acts as the
 * executable's directory. The user_file table injects its own environment instead, so both
 * conventions run on any host.
 */
#include "locations/locations.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

struct ConfigPathRun {
  std::string path;
  std::string initial_query;
};

// Puts "quendrel" in front as argv[0] and null-terminates the vector; argc excludes that null. A
// failed resolution is reported, but its value is still returned.
ConfigPathRun resolve(std::vector<const char*> args, const std::string& exe_dir) {
  std::vector<char*> argv{const_cast<char*>("quendrel")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  ConfigPathRun run;
  const platform::PathResult<std::string> path =
      resolve_config_path(static_cast<int>(argv.size()) - 1, argv.data(), run.initial_query, exe_dir);
  EXPECT_TRUE(path.ok()) << path.error;
  run.path = path.value;
  return run;
}

class ConfigPath : public ::testing::Test {
 protected:
  // The fixture unsets QUENDREL_CONF and pins APPDATA and XDG_CONFIG_HOME, so the per-user
  // fallback is predictable on either platform.
  ScopedEnv conf_{"QUENDREL_CONF", std::nullopt};
  ScopedEnv appdata_{"APPDATA", "APPDATA_DIR"};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", "/xdg"};
  TempDir exe_dir_;
  std::string fallback_ = platform::PATH_SEPARATOR == '\\' ? "APPDATA_DIR\\quendrel\\quendrel.toml"
                                                           : "/xdg/quendrel/quendrel.toml";
};

TEST_F(ConfigPath, OptionsAndThePositionalQuery) {
  struct Case {
    std::vector<const char*> args;
    const char* path;  // nullptr: the fallback
    const char* query;
  };
  // Traces: in {"-c","a.toml","-c",""} the second value "" wins and is empty, giving the fallback;
  // {"--config"} has no value, so it becomes the query; in {"git","log","-c"} only "git" is kept.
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

// The order checked runs upward: the file beside the executable beats the per-user fallback,
// QUENDREL_CONF beats that file, and the option beats QUENDREL_CONF.
TEST_F(ConfigPath, SearchOrder) {
  // Fallback first: nothing beside the executable, no QUENDREL_CONF, file absent there too.
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, fallback_);

  const std::string beside = exe_dir_.file("quendrel.toml");
  testing::write_file(beside, "");
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, beside);
  // With an empty executable directory the check beside it is skipped, even though the file exists
  // there.
  EXPECT_EQ(resolve({}, "").path, fallback_) << "unknown executable directory";

  ScopedEnv conf("QUENDREL_CONF", "from-env.toml");
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, "from-env.toml");
  EXPECT_EQ(resolve({"-c", "opt.toml"}, exe_dir_.path().string()).path, "opt.toml");
}

// Only the path's status is checked, so a directory of that name is taken as the configuration
// path.
TEST_F(ConfigPath, ADirectoryBesideTheExecutableCountsAsPresent) {
  platform::create_directories(exe_dir_.file("quendrel.toml"));
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, exe_dir_.file("quendrel.toml"));
}

// Every variable either rule could read is cleared, and no file lies beside the executable,
// leaving only the current-directory name.
TEST_F(ConfigPath, WithoutAnyTemplateTheCurrentDirectory) {
  ScopedEnv appdata("APPDATA", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(resolve({}, exe_dir_.path().string()).path, "quendrel.toml");
}

// One rule per convention for per-user folders, whatever platform runs the test.
TEST(UserFile, OneRulePerConvention) {
  using platform::UserDataConvention;
  // The injected lookup lets both conventions run whatever platform runs the test.
  const auto WIN = UserDataConvention::LocalAppData;
  const auto XDG = UserDataConvention::Xdg;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    UserFolder folder;
    UserDataConvention convention;
    const char* expected;  // nullptr: no folder
  };
  // Traces: in "relative_xdg_data_home_ignored" HOME "/home/u/" keeps a single slash; "empty_home"
  // shows USERPROFILE is never read by the Xdg rule, and "windows_ignores_home" shows HOME is
  // never read by the Windows rule.
  const Case cases[] = {
      {"app_data", {{"APPDATA", "C:\\R"}, {"LOCALAPPDATA", "C:\\L"}}, UserFolder::Config, WIN, "C:\\R\\quendrel\\f"},
      {"local_app_data", {{"APPDATA", "C:\\R"}, {"LOCALAPPDATA", "C:\\L"}}, UserFolder::Data, WIN, "C:\\L\\quendrel\\f"},
      {"empty_local_app_data_counts", {{"LOCALAPPDATA", ""}}, UserFolder::Data, WIN, "\\quendrel\\f"},
      {"windows_ignores_home", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}}, UserFolder::Data, WIN, nullptr},
      {"xdg_config_home", {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/home/u"}}, UserFolder::Config, XDG, "/c/quendrel/f"},
      {"xdg_data_home", {{"XDG_DATA_HOME", "/d/"}, {"HOME", "/home/u"}}, UserFolder::Data, XDG, "/d/quendrel/f"},
      {"relative_xdg_config_home_ignored", {{"XDG_CONFIG_HOME", "c"}, {"HOME", "/home/u"}}, UserFolder::Config, XDG,
       "/home/u/.config/quendrel/f"},
      {"relative_xdg_data_home_ignored", {{"XDG_DATA_HOME", "d/x"}, {"HOME", "/home/u/"}}, UserFolder::Data, XDG,
       "/home/u/.local/share/quendrel/f"},
      {"empty_xdg_data_home_ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, UserFolder::Data, XDG,
       "/home/u/.local/share/quendrel/f"},
      {"relative_xdg_without_home", {{"XDG_DATA_HOME", "d"}}, UserFolder::Data, XDG, nullptr},
      {"empty_home", {{"HOME", ""}, {"USERPROFILE", "/p"}}, UserFolder::Config, XDG, nullptr},
      {"posix_ignores_app_data", {{"APPDATA", "C:\\R"}}, UserFolder::Config, XDG, nullptr},
  };
  for (const auto& c : cases) {
    EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const std::optional<std::string> file = user_file(c.folder, "f", env, c.convention);
    EXPECT_EQ(file.value_or("<none>"), c.expected ? c.expected : "<none>") << c.name;
  }
}

std::string db_path(const std::string& exe_dir) {
  const platform::PathResult<std::string> path = default_db_path(exe_dir);
  EXPECT_TRUE(path.ok()) << path.error;
  return path.value;
}

// On Windows a known executable directory wins, and an empty one falls to LOCALAPPDATA; on POSIX
// the executable directory is ignored.
TEST(DefaultDbPath, FollowsThePlatformRule) {
  ScopedEnv local("LOCALAPPDATA", "LOCAL_DIR");
  ScopedEnv xdg("XDG_DATA_HOME", "/data");
  ScopedEnv home("HOME", "/home/u");
  if (platform::PATH_SEPARATOR == '\\') {
    EXPECT_EQ(db_path("C:\\tools"), "C:\\tools\\quendrel.db");
    EXPECT_EQ(db_path(""), "LOCAL_DIR\\quendrel\\quendrel.db");
  } else {
    EXPECT_EQ(db_path("/opt/tools"), "/data/quendrel/quendrel.db");
    // This override shadows XDG_DATA_HOME for the rest of the branch, so HOME decides.
    ScopedEnv relative_xdg("XDG_DATA_HOME", "data");
    EXPECT_EQ(db_path(""), "/home/u/.local/share/quendrel/quendrel.db") << "a relative XDG_DATA_HOME is ignored";
  }
  // With every base variable unset and the directory unknown, only the bare file name remains.
  ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(db_path(""), "quendrel.db");
}

TEST(ExecutableDir, IsTheParentOfTheRunningProgram) {
  const platform::PathResult<std::string> dir = executable_dir();
  ASSERT_TRUE(dir.ok()) << dir.error;
  ASSERT_FALSE(dir.value.empty());
  // The test binary is expected to be named locations_test, with ".exe" on Windows.
  const std::string self = "locations_test" + std::string(platform::PATH_SEPARATOR == '\\' ? ".exe" : "");
  EXPECT_EQ(platform::path_status(platform::join_path(dir.value, self).value).value, platform::PathStatus::Exists);
}

}  // namespace
}  // namespace quendrel
