/*
 * Turns configured path templates into concrete paths and picks where the configuration and
 * database live. expand_path copies bytes left to right and splices in environment values, and
 * first_expansion tries templates in order through it. resolve_config_path checks the command
 * line, then QUENDREL_CONF, then the executable's directory, then the platform templates. The
 * one-argument overloads only supply executable_dir().
 */
#include "app/locations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/locations.h"
#include "platform/paths.h"

namespace quendrel {

namespace {

// The byte ranges are spelled out, so a digit may start a name: "$9LIVES" reads the variable
// "9LIVES".
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first template that expands, or empty.
std::string first_expansion(const std::vector<std::string>& templates) {
  for (const auto& t : templates) {
    std::string expanded;
    if (expand_path(t, expanded)) return expanded;
  }
  return {};
}

}  // namespace

bool expand_path(const std::string& input, std::string& out) {
  out.clear();
  size_t i = 0;
  // Only a "~" at position 0 counts: "~name" becomes HOME followed by "name", while "a~b" is
  // copied as it stands.
  if (!input.empty() && input[0] == '~') {
    auto home = platform::get_env("HOME");
    if (!home) home = platform::get_env("USERPROFILE");
    if (!home) return false;
    out += *home;
    i = 1;
  }
  while (i < input.size()) {
    const char c = input[i];
    if (c == '%' && i + 1 < input.size()) {
      size_t close = input.find('%', i + 1);
      // The close > i + 1 test rejects an empty name, so "%%" is copied literally, and so is
      // "%_X1", which has no closing "%".
      if (close != std::string::npos && close > i + 1) {
        auto value = platform::get_env(input.substr(i + 1, close - i - 1));
        if (!value) return false;
        out += *value;
        // Scanning resumes after the splice, so an expanded value is never rescanned: a value of
        // "50%$HOME%" comes out unchanged.
        i = close + 1;
        continue;
      }
    } else if (c == '$') {
      size_t end = i + 1;
      while (end < input.size() && is_name_byte(input[end])) ++end;
      // A "$" with no name byte after it, as in "cost $" or "${X}", falls through and is copied as
      // an ordinary byte.
      if (end > i + 1) {
        auto value = platform::get_env(input.substr(i + 1, end - i - 1));
        if (!value) return false;
        out += *value;
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return true;
}

std::string executable_dir() {
  std::string exe = platform::executable_path();
  if (exe.empty()) return {};
  return platform::parent_path(exe);
}

std::string resolve_config_path(int argc, char** argv, std::string& initial_query) {
  return resolve_config_path(argc, argv, initial_query, executable_dir());
}

std::string resolve_config_path(int argc, char** argv, std::string& initial_query,
                                const std::string& dir) {
  std::string candidate;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A trailing "-c" with no value is read as a positional argument. A later option overrides an
    // earlier one, and an empty value leaves candidate empty, so the search goes on.
    if ((std::strcmp(arg, "-c") == 0 || std::strcmp(arg, "--config") == 0) && i + 1 < argc) {
      candidate = argv[i + 1];
      ++i;
      continue;
    }
    // Only the first positional argument becomes the query, and only if initial_query was empty on
    // entry.
    if (initial_query.empty()) initial_query = arg;
  }
  if (!candidate.empty()) return candidate;

  if (auto env = platform::get_env("QUENDREL_CONF")) return *env;

  if (!dir.empty()) {
    std::string beside = platform::join_path(dir, CONFIG_FILE_NAME);
    switch (platform::path_status(beside)) {
      case platform::PathStatus::Exists:
        return beside;
      case platform::PathStatus::Missing:
        break;
      case platform::PathStatus::Error:
        std::fprintf(stderr, "quendrel: cannot check for a configuration file at %s\n", beside.c_str());
        std::exit(1);
    }
  }

  std::string fallback = first_expansion(platform::default_locations().config_templates);
  if (!fallback.empty()) return fallback;
  return CONFIG_FILE_NAME;
}

std::string default_db_path() { return default_db_path(executable_dir()); }

std::string default_db_path(const std::string& dir) {
  const auto locations = platform::default_locations();
  // If the directory is unknown, the templates decide instead.
  if (locations.db_beside_executable) {
    if (!dir.empty()) return platform::join_path(dir, DB_FILE_NAME);
  }
  std::string fallback = first_expansion(locations.db_templates);
  if (!fallback.empty()) return fallback;
  return DB_FILE_NAME;
}

void ensure_parent_directory(const std::string& path) { platform::create_parent_directories(path); }

}  // namespace quendrel
