// The helper as the host runs it: the real program, started hidden, ended by its deadline.
// Built for Windows only (the helper runner is there only); under Wine the console history
// is never available, so these check the paths that hold on both.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cmd_module/command_capture.h"
#include "cmd_module/console_history.h"
#include "platform/console_history.h"
#include "platform/paths.h"

namespace quendrel {
namespace {

// No process has this id (ids are multiples of 4), so the attach fails everywhere.
constexpr std::uint32_t NO_SUCH_PROCESS = 0xfffffff0;
constexpr std::chrono::milliseconds TIMEOUT{10000};

std::string program() {
  return platform::join_path(platform::parent_path(platform::executable_path()).value, "quendrel.exe")
      .value;
}

TEST(ConsoleHistoryHelper, RunsHiddenAndSaysTheHistoryIsNotAvailable) {
  const platform::HiddenRun run = platform::run_hidden(
      program(), {"--run", "cmd", "--console-history", std::to_string(NO_SUCH_PROCESS)}, TIMEOUT);
  ASSERT_EQ(run.end, platform::HiddenRun::End::Exited);
  EXPECT_EQ(run.exit_code, static_cast<std::uint32_t>(HELPER_UNAVAILABLE));
  EXPECT_EQ(run.output, "");
}

TEST(ConsoleHistoryHelper, OutputComesBackThroughThePipe) {
  // The program's own usage text, through the same pipe.
  const platform::HiddenRun help = platform::run_hidden(program(), {"--help"}, TIMEOUT);
  ASSERT_EQ(help.end, platform::HiddenRun::End::Exited);
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_NE(help.output.find("quendrel cmd"), std::string::npos) << help.output;
}

TEST(ConsoleHistoryHelper, MissingProgramDoesNotStart) {
  const platform::HiddenRun run = platform::run_hidden(
      platform::join_path(platform::parent_path(program()).value, "no-such-helper.exe").value, {}, TIMEOUT);
  EXPECT_EQ(run.end, platform::HiddenRun::End::NotStarted);
}

// The host keeps recording what it can follow when the helper cannot tell.
TEST(ConsoleHistoryHelper, UnreadableHistoryRecordsNothingAndTheHostGoesOn) {
  ConsoleHistoryResolver resolver(helper_history_source(program(), NO_SUCH_PROCESS, TIMEOUT), [] {}, 3);
  std::vector<std::string> recorded;
  CommandCapture capture([&](std::string_view line) {
    recorded.emplace_back(line);
    resolver.entered(line);
  });
  capture.set_resolver([&](std::string_view guess) { return resolver.resolve(guess); });
  capture.feed("dir C:\\Pro\t\recho after\r");
  EXPECT_EQ(recorded, std::vector<std::string>{"echo after"});
  EXPECT_EQ(capture.unknown_lines(), 1u);
  EXPECT_EQ(resolver.failed_reads(), 1u);
}

}  // namespace
}  // namespace quendrel
