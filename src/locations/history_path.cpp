/*
 * Chooses the history file path in order of precedence: the -o or --history option, then a
 * non-empty QUENDREL_CMD_HIST, then the data-folder file from user_file, then the bare file name.
 * The short overload binds the real environment and platform convention; the long one takes both
 * as arguments.
 */
#include "locations/history_path.h"

#include <optional>
#include <string_view>

#include "platform/environment.h"

namespace quendrel {

namespace {

std::optional<std::string> option_path(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first such option decides. If it is the last argument and has no value, the choice falls
    // through to the environment.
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
  if (auto hist = env("QUENDREL_CMD_HIST"); hist && !hist->empty()) return *hist;
  if (auto path = user_file(UserFolder::Data, CMD_HISTORY_FILE_NAME, env, convention)) return *path;
  return CMD_HISTORY_FILE_NAME;
}

std::string resolve_history_path(int argc, char** argv) {
  return resolve_history_path(argc, argv, platform::get_env, platform::USER_DATA_CONVENTION);
}

}  // namespace quendrel
