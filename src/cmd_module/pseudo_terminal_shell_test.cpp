#include "platform/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quendrel::platform {
namespace {

// Runs the platform's shell, types `input` and collects everything it prints until the
// terminal is closed. Both cmd.exe and POSIX shells understand "exit N".
struct ShellRun {
  ExitWait waited = ExitWait::Failed;
  std::uint32_t exit_code = 0;
  std::string output;
};

ShellRun run_shell(const std::string& input) {
  ShellRun run;
  PseudoTerminal terminal;
  std::string error;
  if (!terminal.start(PseudoTerminal::default_shell(), TerminalSize{80, 24}, error)) {
    ADD_FAILURE() << "start failed: " << error;
    return run;
  }
  std::thread reader([&] {
    char buffer[4096];
    while (std::size_t n = terminal.read_output(buffer, sizeof buffer)) run.output.append(buffer, n);
  });
  EXPECT_TRUE(terminal.write_input(input.data(), input.size()));
  for (int i = 0; i < 200; ++i) {
    run.waited = terminal.wait_exit(100);
    if (run.waited != ExitWait::Timeout) break;
  }
  run.exit_code = terminal.exit_code();
  terminal.close_terminal();
  reader.join();
  EXPECT_FALSE(terminal.write_input("x", 1)) << "input must fail once the terminal is closed";
  terminal.close_pipes();
  return run;
}

TEST(PseudoTerminal, ShellExitCodeComesBack) {
  const ShellRun run = run_shell("exit 7\r");
  EXPECT_EQ(run.waited, ExitWait::Exited) << run.output;
  EXPECT_EQ(run.exit_code, 7u) << run.output;
  EXPECT_NE(run.output.find("exit 7"), std::string::npos) << "the typed line is echoed back";
}

}  // namespace
}  // namespace quendrel::platform
