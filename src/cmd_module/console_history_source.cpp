// The host's side of the console history helper (Windows builds).
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd_module/console_history.h"
#include "platform/console_history.h"
#include "platform/paths.h"

namespace quendrel {

ConsoleHistoryResolver::Source helper_history_source(std::string program, std::uint32_t shell_pid,
                                                     std::chrono::milliseconds timeout) {
  std::vector<std::string> arguments{"--run", "cmd", "--console-history",
                                     std::to_string(shell_pid)};
  return [program = std::move(program), arguments = std::move(arguments),
          timeout]() -> std::optional<std::vector<std::string>> {
    const platform::HiddenRun run = platform::run_hidden(program, arguments, timeout);
    if (run.end != platform::HiddenRun::End::Exited || run.exit_code != 0) return std::nullopt;
    return decode_history_entries(run.output);
  };
}

std::unique_ptr<ConsoleHistoryResolver> make_console_history_resolver(std::uint32_t shell_pid) {
  // The helper is this program itself, by its full path: never found through a search path.
  std::string program = platform::executable_path();
  if (program.empty() || shell_pid == 0) return nullptr;
  return std::make_unique<ConsoleHistoryResolver>(
      helper_history_source(std::move(program), shell_pid, HELPER_TIMEOUT),
      [] { std::this_thread::sleep_for(HELPER_RETRY_PAUSE); }, HELPER_READS);
}

}  // namespace quendrel
