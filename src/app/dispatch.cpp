/*
 * Sorts the command line into one dispatch kind by looking at argc and the first argument only,
 * and strips the interactive search's own options out of argv in place. classify_command_line
 * reads argv without changing it. take_output_option and take_flag compact argv instead: argv[0]
 * stays, kept words move down in order, and a null is written after the last one. Both pass a
 * "-c"/"--config" pair through whole, so a configuration path that looks like an option is never
 * taken. The two print functions write the help and the version text to stdout.
 */
#include "app/dispatch.h"

#include <cstdio>
#include <cstring>

namespace quendrel {

// The branches are tried in order and the first match wins, so "cmd --version" is a module call
// and never the banner.
Dispatch classify_command_line(int argc, char** argv) {
  Dispatch d;
  // Needs argc of exactly 2: "--version x" falls through to Interactive.
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    d.kind = Dispatch::Kind::Version;
  } else if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = argv[2];
    // The module's argv starts at its name: "--run testmod x" has argc 4, giving module_argc 2 and
    // module argv {"testmod", "x"}.
    d.module_argc = argc - 2;
    d.module_argv_offset = 2;
  } else if (argc >= 2 && (std::strcmp(argv[1], "--cmd") == 0 || std::strcmp(argv[1], "cmd") == 0)) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = "cmd";
    // Here the word "cmd" itself is the module's argv[0]: "cmd a b" has argc 4, giving module_argc
    // 3 and offset 1.
    d.module_argc = argc - 1;
    d.module_argv_offset = 1;
  } else if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    d.kind = Dispatch::Kind::Help;
  } else if (argc >= 2 && std::strcmp(argv[1], "init") == 0) {
    d.kind = argc == 2 ? Dispatch::Kind::Init : Dispatch::Kind::InitShell;
    // One shell word, with "-c"/"--config" PATH anywhere after "init".
    int words = 0;
    for (int i = 2; i < argc; ++i) {
      const bool config = std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--config") == 0;
      // A config flag with a word after it skips that word. A trailing "-c" has nothing after it,
      // so it counts as a shell word and "init zsh -c" ends with two words.
      if (config && i + 1 < argc) {
        ++i;
      } else if (++words == 1) {
        d.shell = argv[i];
      }
    }
    // No shell word, or more than one, leaves the shell empty, which the caller treats as a usage
    // error.
    if (words != 1) d.shell.clear();
  }
  return d;
}

bool take_output_option(int& argc, char** argv, std::optional<OutputMode>& mode,
                        std::string& bad_mode) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const bool config = std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--config") == 0;
    if (config && i + 1 < argc) {
      // The flag and its path are copied unchanged and i moves past the path, so "-c --output
      // stdout" keeps all three words.
      argv[kept++] = argv[i++];
      argv[kept++] = argv[i];
      continue;
    }
    // An "--output" that ends the line fails the i + 1 test and is kept as an ordinary word.
    if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
      const std::string word = argv[++i];
      if (word == "clipboard") {
        mode = OutputMode::Clipboard;
      } else if (word == "osc52") {
        mode = OutputMode::Osc52;
      } else if (word == "stdout") {
        mode = OutputMode::Stdout;
      } else if (word == "both") {
        mode = OutputMode::Both;
      } else {
        bad_mode = word;
        // Returns at once: argc is unchanged while argv may already be partly moved down.
        return false;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  // kept never exceeds the old argc, so this slot lies inside the array the caller ended with a
  // null.
  argv[argc] = nullptr;
  return true;
}

bool take_flag(int& argc, char** argv, const char* flag) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const bool config = std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--config") == 0;
    if (config && i + 1 < argc) {
      argv[kept++] = argv[i++];
      argv[kept++] = argv[i];
      continue;
    }
    // Exact, case-sensitive match; every occurrence is removed, not only the first.
    if (std::strcmp(argv[i], flag) == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

void print_usage() {
  std::fputs(
      "quendrel [QUERY] [-c|--config PATH] [--output MODE] [--query-from-env]\n"
      "                                      search; QUERY is the initial query; MODE (clipboard,\n"
      "                                      osc52, stdout or both) overrides the configuration;\n"
      "                                      --query-from-env takes the query from QUENDREL_QUERY\n"
      "quendrel init                         write a first configuration listing this machine's\n"
      "                                      history files (an existing file is never touched)\n"
      "quendrel init SHELL [-c PATH]         print the script for SHELL (bash, zsh, fish, powershell\n"
      "                                      or clink): Ctrl+R and the journal hook, set up from the\n"
      "                                      configuration\n"
      "quendrel --help | -h                  print this help\n"
      "quendrel --version | -v               print the version\n"
      "quendrel cmd [-o|--history FILE]      run the shell inside the command recorder (quendrel_cmd)\n"
      "quendrel --cmd ...                    the same\n"
      "quendrel --run NAME [ARGS...]         run the module library quendrel_NAME beside the executable\n",
      stdout);
}

void print_version_banner() {
  // The project version, given by the build.
  std::printf("quendrel version %s\n", QUENDREL_VERSION);
  std::printf("Shell history search for Windows and POSIX: one database, every shell.\n");
}

}  // namespace quendrel
