/*
 * Computes where the program's files live by default. user_file applies one per-user folder rule
 * per convention to an injected environment. resolve_config_path and default_db_path combine the
 * command line, environment variables, the executable's directory and that per-user rule into a
 * single path. Each overload without a lookup or directory binds the process environment, this
 * platform's convention and executable_dir.
 */
#include "locations/locations.h"

#include <cstring>
#include <string_view>

#include "platform/environment.h"

namespace quendrel {

namespace {

// The XDG rule belongs to POSIX systems, whose only separator is "/".
std::string slash_join(std::string dir, std::string_view rest) {
  // A "/" is added only when `dir` lacks one, so "/d/" + "quendrel/f" gives "/d/quendrel/f" rather
  // than "/d//quendrel/f".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir.append(rest);
}

// Returns the absolute XDG variable for the folder, else a path under HOME, else nullopt when
// neither applies.
std::optional<std::string> xdg_base(UserFolder folder, const EnvLookup& env) {
  const bool config = folder == UserFolder::Config;
  // A relative XDG directory is invalid by the XDG rules and must be ignored.
  if (auto xdg = env(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return *xdg;
  // An empty HOME gives no base; a trailing slash is absorbed, so "/home/u/" becomes
  // "/home/u/.local/share".
  if (auto home = env("HOME"); home && !home->empty()) return slash_join(*home, config ? ".config" : ".local/share");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> user_file(UserFolder folder, const std::string& file_name, const EnvLookup& env,
                                     platform::UserDataConvention convention) {
  // On the Windows branch a set variable counts even when empty, so LOCALAPPDATA="" gives
  // "\quendrel\f"; no separator check is made on the base.
  if (convention == platform::UserDataConvention::LocalAppData) {
    auto base = env(folder == UserFolder::Config ? "APPDATA" : "LOCALAPPDATA");
    if (!base) return std::nullopt;
    return *base + "\\quendrel\\" + file_name;
  }
  auto base = xdg_base(folder, env);
  if (!base) return std::nullopt;
  return slash_join(*base, "quendrel/" + file_name);
}

std::optional<std::string> user_file(UserFolder folder, const std::string& file_name) {
  return user_file(folder, file_name, platform::get_env, platform::USER_DATA_CONVENTION);
}

// An unknown executable path gives an empty successful result, which callers read as "directory
// unknown".
platform::PathResult<std::string> executable_dir() {
  std::string exe = platform::executable_path();
  if (exe.empty()) return {};
  return platform::parent_path(exe);
}

platform::PathResult<std::string> resolve_config_path(int argc, char** argv, std::string& initial_query) {
  platform::PathResult<std::string> dir = executable_dir();
  if (!dir.ok()) return dir;
  return resolve_config_path(argc, argv, initial_query, dir.value);
}

platform::PathResult<std::string> resolve_config_path(int argc, char** argv, std::string& initial_query,
                                                      const std::string& dir) {
  std::string candidate;
  // Each "-c"/"--config" followed by a value replaces `candidate`, so the last one wins ("-c
  // a.toml -c b.toml" gives b.toml). An option in last place has no value and falls through to be
  // read as a positional argument.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if ((std::strcmp(arg, "-c") == 0 || std::strcmp(arg, "--config") == 0) && i + 1 < argc) {
      candidate = argv[i + 1];
      ++i;
      continue;
    }
    // Only the first positional argument is kept, and only when the caller passed an empty
    // `initial_query`.
    if (initial_query.empty()) initial_query = arg;
  }
  // An empty option value ("-c ''") leaves `candidate` empty and so falls through to the next
  // rule.
  if (!candidate.empty()) return {candidate};

  if (auto env = platform::get_env("QUENDREL_CONF")) return {*env};

  if (!dir.empty()) {
    platform::PathResult<std::string> beside = platform::join_path(dir, CONFIG_FILE_NAME);
    if (!beside.ok()) return beside;
    // A directory at that path reports Exists and is returned too; only Missing moves on to the
    // per-user folder.
    const platform::PathResult<platform::PathStatus> status = platform::path_status(beside.value);
    if (!status.ok()) return {{}, status.error};
    switch (status.value) {
      case platform::PathStatus::Exists:
        return beside;
      case platform::PathStatus::Missing:
        break;
      case platform::PathStatus::Error:
        return {{}, "quendrel: cannot check for a configuration file at " + beside.value};
    }
  }

  // user_file with the process environment; with no usable base the bare name resolves in the
  // current directory.
  if (auto fallback = user_file(UserFolder::Config, CONFIG_FILE_NAME)) return {*fallback};
  return {CONFIG_FILE_NAME};
}

platform::PathResult<std::string> default_db_path() {
  platform::PathResult<std::string> dir = executable_dir();
  if (!dir.ok()) return dir;
  return default_db_path(dir.value);
}

platform::PathResult<std::string> default_db_path(const std::string& dir) {
  // A portable Windows install keeps its data beside it; POSIX binaries live in read-only
  // system folders.
  if (platform::USER_DATA_CONVENTION == platform::UserDataConvention::LocalAppData && !dir.empty())
    return platform::join_path(dir, DB_FILE_NAME);
  if (auto fallback = user_file(UserFolder::Data, DB_FILE_NAME)) return {*fallback};
  return {DB_FILE_NAME};
}

}  // namespace quendrel
