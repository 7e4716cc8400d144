#include "platform/posix/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/fd.h"

namespace quendrel::platform {
namespace {

using Clock = ChildProcess::Clock;

// Far enough that only a hung child could reach it.
Clock::time_point far_deadline() { return Clock::now() + std::chrono::seconds(30); }

int run_shell(const std::string& script, const ChildStreams& streams = {}) {
  ChildProcess child;
  if (child.spawn("/bin/sh", {"-c", script}, streams) != 0) return -1;
  if (child.wait_until(far_deadline()) != ExitWait::Exited) return -2;
  return child.exit_code();
}

TEST(ChildProcess, ExitCodesComeBackAndSignalsCountAs128PlusN) {
  const struct {
    const char* script;
    int exit_code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) EXPECT_EQ(run_shell(c.script), c.exit_code) << c.script;
}

TEST(ChildProcess, MissingProgramIsAnErrorAndNothingRuns) {
  ChildProcess child;
  EXPECT_EQ(child.spawn("/nonexistent/quendrel-no-such-program", {}, {}), ENOENT);
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.wait_until(far_deadline()), ExitWait::Failed);
  EXPECT_EQ(child.exit_code(), 0);
}

TEST(ChildProcess, PassedDeadlineTimesOutAndKillReapsTheChild) {
  ChildProcess child;
  ASSERT_EQ(child.spawn("/bin/sh", {"-c", "while :; do sleep 1; done"}, {}), 0);
  EXPECT_EQ(child.wait_until(Clock::now()), ExitWait::Timeout);
  EXPECT_EQ(child.exit_code(), 0) << "not reaped yet";
  child.kill_and_reap();
  EXPECT_EQ(child.exit_code(), 128 + SIGKILL);
  // Reaped for good: later waits answer at once, and killing again is harmless.
  EXPECT_EQ(child.wait_until(Clock::now()), ExitWait::Exited);
  child.kill_and_reap();
  EXPECT_EQ(child.exit_code(), 128 + SIGKILL);
}

TEST(ChildProcess, MovedProcessKeepsTheChild) {
  ChildProcess first;
  ASSERT_EQ(first.spawn("/bin/sh", {"-c", "exit 5"}, {}), 0);
  ChildProcess second(std::move(first));
  EXPECT_FALSE(first.started());
  ChildProcess third;
  third = std::move(second);
  ASSERT_TRUE(third.started());
  EXPECT_EQ(third.wait_until(far_deadline()), ExitWait::Exited);
  EXPECT_EQ(third.exit_code(), 5);
}

TEST(ChildProcess, InputComesFromTheGivenDescriptor) {
  Pipe pipe = make_pipe();
  ASSERT_TRUE(pipe.read_end.valid());
  ASSERT_TRUE(write_all(pipe.write_end.get(), "hello\n"));
  pipe.write_end.reset();
  ChildStreams streams;
  streams.input = pipe.read_end.get();
  streams.discard_output = true;
  EXPECT_EQ(run_shell("read line && [ \"$line\" = hello ] && echo noise && echo noise >&2", streams),
            0);
}

// A child in a terminal session of its own gets that terminal as its controlling one and
// default signal handling; any other child keeps what exec keeps, ignored signals included.
TEST(ChildProcess, TerminalSessionResetsSignalsOtherChildrenInheritIgnored) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  const UniqueFd master_owner(master);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ChildStreams in_terminal;
  in_terminal.terminal = ::ptsname(master);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
  const std::string script = "exec 3</dev/tty || exit 9; kill -TERM $$; exit 0";
  const int terminal_code = run_shell(script, in_terminal);
  const int plain_code = run_shell("kill -TERM $$; exit 0");
  ::sigaction(SIGTERM, &previous, nullptr);

  EXPECT_EQ(terminal_code, 128 + SIGTERM);
  EXPECT_EQ(plain_code, 0);
}

}  // namespace
}  // namespace quendrel::platform
