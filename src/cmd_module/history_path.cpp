/*
 * Picks the history file's path by the first rule that applies: a command-line option, then
 * QUENDREL_CMD_HIST, then the platform's user data folder, then a bare file name. The two-argument
 * overload passes the real environment lookup and the platform's convention, so tests can supply
 * their own.
 */
#include "cmd_module/history_path.h"

#include <string_view>

#include "platform/environment.h"
#include "platform/private_files.h"

namespace quendrel {

namespace {

// The XDG convention belongs to POSIX systems, whose only separator is "/".
std::string slash_join(std::string dir, std::string_view rest) {
  // A slash is added only when `dir` lacks one, so "/data" and "/data/" give the same path.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir.append(rest);
}

// Only the first "-o" or "--history" counts: {"x", "-o"} gives nullopt, and any later option is
// never looked at.
std::optional<std::string> option_path(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-o" || arg == "--history") {
      if (i + 1 < argc) return std::string(argv[i + 1]);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string resolve_history_path(int argc, char** argv, const EnvLookup& env,
                                 platform::UserDataConvention convention) {
  if (auto path = option_path(argc, argv)) return *path;
  // An empty QUENDREL_CMD_HIST falls through to the defaults instead of naming an empty path.
  if (auto hist = env("QUENDREL_CMD_HIST"); hist && !hist->empty()) return *hist;
  if (convention == platform::UserDataConvention::LocalAppData) {
    // LOCALAPPDATA set but empty still counts here, giving "\quendrel\cmd_history.txt".
    if (auto local = env("LOCALAPPDATA")) return *local + "\\quendrel\\" + CMD_HISTORY_FILE_NAME;
  } else {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and must be ignored.
    if (auto data = env("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/')
      return slash_join(*data, "quendrel/cmd_history.txt");
    if (auto home = env("HOME"); home && !home->empty())
      return slash_join(*home, ".local/share/quendrel/cmd_history.txt");
  }
  // A relative name, so it is resolved against the current directory.
  return CMD_HISTORY_FILE_NAME;
}

std::string resolve_history_path(int argc, char** argv) {
  return resolve_history_path(argc, argv, platform::get_env, platform::USER_DATA_CONVENTION);
}

void create_history_directory(const std::string& history_path) {
  platform::create_private_parent_directories(history_path);
}

}  // namespace quendrel
