// The first look at the command line: version banner, usage, shell scripts and first-run
// setup, module, or the interactive search. Pure apart from the printing; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace quendrel {

struct Dispatch {
  enum class Kind { Version, Module, Interactive, Help, Init, InitShell } kind = Kind::Interactive;
  std::string module_name;  // for Kind::Module
  std::string shell;        // for Kind::InitShell: the word after "init", maybe unknown
  int module_argc = 0;      // arguments handed to the module...
  int module_argv_offset = 0;  // ...starting at argv[module_argv_offset]
};

// Command words count only in the first position; "--version"/"-v" only when alone.
// "--help"/"-h" first gives Help; "init" alone gives Init, "init SHELL" gives InitShell, with
// "-c"/"--config" PATH allowed before or after SHELL ("init" followed by anything but exactly
// one shell word gives InitShell with an empty shell: a usage error).
Dispatch classify_command_line(int argc, char** argv);

// Takes every "--output MODE" pair out of the command line of the interactive search,
// moving the other arguments down; an "--output" that ends the line stays, as the query, and
// the word after "-c"/"--config" is never taken. `mode` is the last MODE given (clipboard,
// osc52, stdout or both). False for any other MODE, with `bad_mode` set to it.
bool take_output_option(int& argc, char** argv, std::optional<OutputMode>& mode,
                        std::string& bad_mode);

// Takes every `flag` out of the command line of the interactive search, moving the other
// arguments down, as take_output_option does; the word after "-c"/"--config" is never taken.
// True when there was one.
bool take_flag(int& argc, char** argv, const char* flag);

// The flag that makes the search take its query from the environment variable QUERY_VARIABLE
// (empty when unset) instead of the command line: the shells' scripts pass the typed line
// there, where no command-line rule of cmd.exe or PowerShell can change it.
inline constexpr const char* QUERY_FROM_ENV_FLAG = "--query-from-env";
inline constexpr const char* QUERY_VARIABLE = "QUENDREL_QUERY";

// The usage printed for "--help" and "-h"; the README's command-line section shows it too.
void print_usage();

// The banner printed for "--version" and "-v".
void print_version_banner();

}  // namespace quendrel
