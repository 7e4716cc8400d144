// quendrel: gathers shell history into one database and finds a past command in it.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/dispatch.h"
#include "app/interactive.h"
#include "config/config.h"
#include "config/journal_settings.h"
#include "locations/locations.h"
#include "modules/module_host.h"
#include "platform/paths.h"
#include "platform/arguments.h"
#include "platform/environment.h"
#include "platform/standard_streams.h"
#include "shell/first_run.h"
#include "shell/journal_preamble.h"
#include "shell/shell_scripts.h"

namespace {

// "init SHELL": the journal preamble and the script on standard output. The configuration is
// read as the search reads it; without one (or with one that cannot be read, which says so)
// the defaults hold, since the Ctrl+R binding must come out whatever happens.
int print_shell_script(const std::string& shell, int argc, char** argv) {
  const std::string_view script = quendrel::shell_script(shell);
  if (script.empty()) {
    quendrel::platform::print_error("quendrel: init needs one shell: bash, zsh, fish, powershell or clink\n");
    return 1;
  }
  quendrel::Config config;
  std::string ignored_query;
  const auto config_path = quendrel::resolve_config_path(argc, argv, ignored_query);
  if (config_path.ok()) {
    const auto status = quendrel::platform::path_status(config_path.value);
    std::string path_error;
    if (status.ok() && status.value == quendrel::platform::PathStatus::Exists &&
        !quendrel::load_config(config_path.value, config, &path_error)) {
      config = quendrel::Config{};
    }
  }
  std::string journal_dir;
  if (config.db_path.empty()) {
    if (auto db_path = quendrel::default_db_path(); db_path.ok()) config.db_path = std::move(db_path.value);
  }
  if (auto dir = quendrel::journal_directory(config, config.db_path)) {
    journal_dir = std::move(*dir);
    // Made now, private, so that the hook can append from the first prompt; the hooks never
    // make it. When it cannot be made, the hook says so at the first command.
    (void)quendrel::platform::create_directories(journal_dir);
  }
  const std::string preamble = quendrel::journal_preamble(shell, journal_dir, quendrel::host_name(config));
  quendrel::platform::make_stdout_binary();
  std::fwrite(preamble.data(), 1, preamble.size(), stdout);
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}

// "init": the first configuration, where the next search will look for it.
int first_run(char* program) {
  std::string ignored_query;
  char* argv[] = {program, nullptr};
  const auto config_path = quendrel::resolve_config_path(1, argv, ignored_query);
  const auto db_path = quendrel::default_db_path();
  for (const std::string* error : {&config_path.error, &db_path.error}) {
    if (!error->empty()) {
      quendrel::platform::print_error("%s\n", error->c_str());
      return 1;
    }
  }
  return quendrel::run_first_run(config_path.value, db_path.value);
}

int run(int argc, char** argv) {
  using quendrel::Dispatch;
  const Dispatch d = quendrel::classify_command_line(argc, argv);
  switch (d.kind) {
    case Dispatch::Kind::Version:
      quendrel::print_version_banner();
      return 0;
    case Dispatch::Kind::Help:
      quendrel::print_usage();
      return 0;
    case Dispatch::Kind::Init:
      return first_run(argv[0]);
    case Dispatch::Kind::InitShell:
      return print_shell_script(d.shell, argc, argv);
    case Dispatch::Kind::Module:
      return quendrel::run_module(d.module_name, d.module_argc, argv + d.module_argv_offset);
    case Dispatch::Kind::Interactive:
      break;
  }
  std::optional<quendrel::OutputMode> output;
  std::string bad_mode;
  if (!quendrel::take_output_option(argc, argv, output, bad_mode)) {
    quendrel::platform::print_error("quendrel: unknown output mode %s (clipboard, osc52, stdout or both)\n",
                                    bad_mode.c_str());
    return 1;
  }
  std::optional<std::string> query;
  if (quendrel::take_flag(argc, argv, quendrel::QUERY_FROM_ENV_FLAG))
    query = quendrel::platform::get_env(quendrel::QUERY_VARIABLE).value_or(std::string());
  return quendrel::run_interactive(argc, argv, output, std::move(query));
}

}  // namespace

#ifdef _WIN32
// The command line arrives in UTF-16 and is converted once: every argument is UTF-8 from
// here on, whatever the ANSI code page.
extern "C" int wmain(int argc, wchar_t** argv) {
  quendrel::platform::Utf8Arguments arguments(argc, argv);
  return run(arguments.argc(), arguments.argv());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
