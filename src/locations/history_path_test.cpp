/*
 * Tests resolve_history_path against a table of cases and checks that create_parent_directories
 * builds a nested history folder that only its owner can reach. Each PATH_CASES row supplies its
 * own environment through an injected EnvLookup and names its convention, so Windows and POSIX
 * rules run on any host. The table test rebuilds each row's arguments as a null-terminated char*
 * vector. One test goes through the process environment to cover the overload without an explicit
 * lookup.
 */
#include "locations/history_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/private_files.h"
#include "test_support.h"

namespace quendrel {
namespace {

using platform::UserDataConvention;

// One table row: `name` becomes the test's suffix, and `env` is the whole environment the lookup
// sees, so any variable it lacks reads as unset.
struct PathCase {
  const char* name;
  std::vector<std::string> args;  // argv[0] first
  std::map<std::string, std::string> env;
  UserDataConvention convention;
  std::string expected;
};

const auto WIN = UserDataConvention::LocalAppData;
const auto XDG = UserDataConvention::Xdg;
// Shared environments: HIST sets both QUENDREL_CMD_HIST and LOCALAPPDATA, so rows using it show
// the variable winning over the per-user folder.
const std::map<std::string, std::string> LOCAL = {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}};
const std::map<std::string, std::string> HIST = {{"QUENDREL_CMD_HIST", "D:\\h.txt"},
                                                 {"LOCALAPPDATA", "C:\\L"}};

const PathCase PATH_CASES[] = {
    {"short_option", {"cmd", "-o", "my.txt"}, LOCAL, WIN, "my.txt"},
    {"long_option", {"cmd", "--history", "C:\\x\\h.txt"}, HIST, WIN, "C:\\x\\h.txt"},
    {"first_option_wins", {"cmd", "-o", "a", "--history", "b"}, {}, WIN, "a"},
    {"option_after_other_arguments", {"cmd", "x", "-o", "a"}, {}, WIN, "a"},
    {"option_value_may_look_like_an_option", {"cmd", "-o", "-o"}, {}, WIN, "-o"},
    {"option_as_last_argument_falls_back", {"cmd", "-o"}, HIST, WIN, "D:\\h.txt"},
    {"scan_ends_at_dangling_option", {"cmd", "x", "--history"}, LOCAL, WIN,
     "C:\\Users\\u\\AppData\\Local\\quendrel\\cmd_history.txt"},
    {"argv0_never_read", {"-o", "x"}, {}, WIN, "cmd_history.txt"},
    {"environment_variable", {"cmd"}, HIST, WIN, "D:\\h.txt"},
    {"empty_environment_variable_ignored", {"cmd"}, {{"QUENDREL_CMD_HIST", ""}, {"LOCALAPPDATA", "C:\\L"}},
     WIN, "C:\\L\\quendrel\\cmd_history.txt"},
    {"local_app_data", {"cmd"}, LOCAL, WIN, "C:\\Users\\u\\AppData\\Local\\quendrel\\cmd_history.txt"},
    {"local_app_data_empty", {"cmd"}, {{"LOCALAPPDATA", ""}}, WIN, "\\quendrel\\cmd_history.txt"},
    {"nothing_set_windows", {"cmd"}, {{"HOME", "/home/u"}}, WIN, "cmd_history.txt"},
    {"xdg_data_home", {"cmd"}, {{"XDG_DATA_HOME", "/d"}, {"HOME", "/home/u"}}, XDG,
     "/d/quendrel/cmd_history.txt"},
    {"xdg_data_home_trailing_slash", {"cmd"}, {{"XDG_DATA_HOME", "/d/"}}, XDG, "/d/quendrel/cmd_history.txt"},
    {"relative_xdg_data_home_ignored", {"cmd"}, {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}, XDG,
     "/home/u/.local/share/quendrel/cmd_history.txt"},
    {"relative_xdg_data_home_without_home", {"cmd"}, {{"XDG_DATA_HOME", "rel"}}, XDG, "cmd_history.txt"},
    {"home", {"cmd"}, {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, XDG,
     "/home/u/.local/share/quendrel/cmd_history.txt"},
    {"nothing_set_posix", {"cmd"}, {{"LOCALAPPDATA", "C:\\L"}, {"HOME", ""}}, XDG, "cmd_history.txt"},
    {"xdg_env_variable_first", {"cmd"}, {{"QUENDREL_CMD_HIST", "/h"}, {"HOME", "/home/u"}}, XDG, "/h"},
};

class PathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTable, ChoosesTheFile) {
  const PathCase& c = GetParam();
  // The strings are copied so that data() gives writable char* pointers, which stay valid for the
  // call while `args` lives.
  std::vector<std::string> args = c.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The trailing null keeps argv[argc] null, as in a real main; argc below counts only the
  // strings.
  argv.push_back(nullptr);
  // A name missing from the map reads as unset (nullopt), while a present empty value is returned
  // as "", which the rules treat differently.
  EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(resolve_history_path(static_cast<int>(args.size()), argv.data(), env, c.convention), c.expected);
}

// The row's name becomes the generated test name, so each name must remain a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(Rules, PathTable, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(HistoryPath, ProcessEnvironmentIsConsulted) {
  // Sets QUENDREL_CMD_HIST in the real process environment for this test's scope.
  testing::ScopedEnv hist("QUENDREL_CMD_HIST", "from-env.txt");
  std::string arg0 = "cmd";
  char* argv[] = {arg0.data(), nullptr};
  EXPECT_EQ(resolve_history_path(1, argv), "from-env.txt");
}

// Only the parent folders of `path` are created; the history file itself must stay missing.
TEST(HistoryPath, DirectoryIsCreatedWithItsAncestors) {
  testing::TempDir dir;
  const std::string nested = platform::join_path(dir.file("a"), "b").value;
  const std::string path = platform::join_path(nested, CMD_HISTORY_FILE_NAME).value;
  ASSERT_TRUE(platform::create_parent_directories(path).ok());
  EXPECT_EQ(platform::path_status(nested).value, platform::PathStatus::Exists);
  EXPECT_EQ(platform::path_status(path).value, platform::PathStatus::Missing);
  // The captured commands are the user's alone, whoever else may list the folder above.
  for (const std::string& level : {dir.file("a"), nested}) {
    SCOPED_TRACE(level);
#ifdef _WIN32
    // On Windows every SID with access to each level must be the current user or one of the two
    // fixed SIDs listed.
    const auto sids = platform::sids_with_access(level);
    ASSERT_TRUE(sids.has_value());
    for (const std::string& sid : *sids)
      EXPECT_TRUE(sid == platform::current_user_sid() || sid == "S-1-5-18" || sid == "S-1-5-32-544") << sid;
#else
    // On POSIX each created level must carry exactly owner read, write and execute, with no group
    // or other bits.
    EXPECT_EQ(std::filesystem::status(level).permissions(), std::filesystem::perms::owner_all);
#endif
  }
  // A second call on a tree that already exists must still succeed.
  EXPECT_TRUE(platform::create_parent_directories(path).ok());  // already there: fine
  EXPECT_EQ(platform::path_status(nested).value, platform::PathStatus::Exists);
}

}  // namespace
}  // namespace quendrel
