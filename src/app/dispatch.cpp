#include "app/dispatch.h"

#include <cstdio>
#include <cstring>

namespace quendrel {

Dispatch classify_command_line(int argc, char** argv) {
  Dispatch d;
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
    d.kind = Dispatch::Kind::Version;
  } else if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = argv[2];
    d.module_argc = argc - 2;
    d.module_argv_offset = 2;
  } else if (argc >= 2 && (std::strcmp(argv[1], "--cmd") == 0 || std::strcmp(argv[1], "cmd") == 0)) {
    d.kind = Dispatch::Kind::Module;
    d.module_name = "cmd";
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
      if (config && i + 1 < argc) {
        ++i;
      } else if (++words == 1) {
        d.shell = argv[i];
      }
    }
    if (words != 1) d.shell.clear();
  }
  return d;
}

namespace {

// Takes words out of the command line of the interactive search, moving the others down:
// take(i) says how many words from argv[i] on go (0 keeps argv[i]), or -1 to stop there with
// the line as it stands. "-c"/"--config" and its path are never looked at.
template <typename Take>
bool take_words(int& argc, char** argv, Take&& take) {
  int kept = 1;
  for (int i = 1; i < argc;) {
    const bool config = std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--config") == 0;
    if (config && i + 1 < argc) {
      argv[kept++] = argv[i++];
      argv[kept++] = argv[i++];
      continue;
    }
    const int taken = take(i);
    if (taken < 0) return false;
    if (taken == 0) argv[kept++] = argv[i++];
    i += taken;
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

}  // namespace

bool take_output_option(int& argc, char** argv, std::optional<OutputMode>& mode,
                        std::string& bad_mode) {
  return take_words(argc, argv, [&](int i) {
    if (std::strcmp(argv[i], "--output") != 0 || i + 1 >= argc) return 0;
    const std::string word = argv[i + 1];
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
      return -1;
    }
    return 2;
  });
}

bool take_flag(int& argc, char** argv, const char* flag) {
  bool found = false;
  take_words(argc, argv, [&](int i) {
    if (std::strcmp(argv[i], flag) != 0) return 0;
    found = true;
    return 1;
  });
  return found;
}

bool take_option(int& argc, char** argv, const char* name, std::optional<std::string>& value) {
  bool found = false;
  take_words(argc, argv, [&](int i) {
    if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return 0;
    value = argv[i + 1];
    found = true;
    return 2;
  });
  return found;
}

void print_usage() {
  std::fputs(
      "quendrel [QUERY] [-c|--config PATH] [--output MODE] [--query-from-env]\n"
      "         [--filter FILTER] [--cwd DIR] [--session ID]\n"
      "                                      search; QUERY is the initial query; MODE (clipboard,\n"
      "                                      osc52, stdout or both) overrides the configuration;\n"
      "                                      --query-from-env takes the query from QUENDREL_QUERY;\n"
      "                                      FILTER (all, directory, repository, session or host)\n"
      "                                      is the filter the search opens with, DIR the\n"
      "                                      directory it stands in (default: the current one),\n"
      "                                      ID the shell session it was opened from\n"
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
