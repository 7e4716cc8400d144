#include "platform/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

TEST(PseudoTerminal, MissingProgramIsReportedAndReleased) {
  testing::TempDir dir;
  PseudoTerminal terminal;
  std::string error;
  EXPECT_FALSE(terminal.start(dir.file("no-such-shell"), TerminalSize{80, 24}, error));
  EXPECT_EQ(error.rfind("failed to launch ", 0), 0u) << error;
  EXPECT_EQ(terminal.wait_exit(0), ExitWait::Failed);
}

TEST(PseudoTerminal, DefaultShellIsAFullPath) {
  const std::string shell = PseudoTerminal::default_shell();
  EXPECT_EQ(path_status(shell).value, PathStatus::Exists) << shell;
  EXPECT_NE(parent_path(shell).value, "") << shell;
}

}  // namespace
}  // namespace quendrel::platform
