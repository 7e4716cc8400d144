#include "platform/posix/terminal_mode.h"

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/posix/terminal_child.h"

namespace quendrel::platform {
namespace {

bool is_cooked(const termios& mode) {
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG) &&
         (mode.c_oflag & OPOST);
}

void say(const char* text) {
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, std::char_traits<char>::length(text));
}

// In the child: the guard restores on destruction, and one guard at a time holds the
// terminal (a second start fails until the first has stopped).
int guard_lifecycle() {
  termios before{};
  ::tcgetattr(STDIN_FILENO, &before);
  bool ok = true;
  {
    RawTerminal first;
    ok &= first.start(STDIN_FILENO, pass_through_mode, {SIGTERM}, RawTerminal::OnSignal::Immediate);
    termios raw{};
    ::tcgetattr(STDIN_FILENO, &raw);
    ok &= !is_cooked(raw) && (raw.c_oflag & OPOST) == 0;
    RawTerminal second;
    ok &= !second.start(STDIN_FILENO, key_by_key_mode, {SIGTERM}, RawTerminal::OnSignal::Deferred);
    first.stop();
    ok &= second.start(STDIN_FILENO, key_by_key_mode, {SIGTERM}, RawTerminal::OnSignal::Deferred);
    ::tcgetattr(STDIN_FILENO, &raw);
    ok &= (raw.c_lflag & ICANON) == 0 && (raw.c_oflag & OPOST) != 0;
  }  // `second` restores here
  termios after{};
  ::tcgetattr(STDIN_FILENO, &after);
  ok &= is_cooked(after) && after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
        after.c_oflag == before.c_oflag;
  // A descriptor that is no terminal is refused, with nothing changed.
  RawTerminal none;
  ok &= !none.start(::open("/dev/null", O_RDONLY), pass_through_mode, {SIGTERM},
                    RawTerminal::OnSignal::Immediate);
  say(ok ? "lifecycle ok\r\n" : "lifecycle failed\r\n");
  return 0;
}

TEST(RawTerminal, RestoresOnDestructionAndAdmitsOneGuardAtATime) {
  TerminalChild child(guard_lifecycle);
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(child.read_until("lifecycle ok\r\n")) << child.output;
  const int status = child.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

extern "C" void exit_42(int) {
  say("chained\r\n");
  ::_exit(42);
}

// Immediate mode: the signal restores the terminal in the handler, then goes on to what was
// there before the guard: the program's own handler, the default action, or nothing at all.
struct ImmediateCase {
  const char* name;
  int signal_number;
  void (*previous)(int);  // the disposition before the guard
  bool survives;          // the child lives on (ignored signal) and answers a key
  int exit_code;          // when it exits
  bool killed_by_signal;  // when the default action ends it
};

const ImmediateCase IMMEDIATE_CASES[] = {
    {"chains to the program's handler", SIGTERM, exit_42, false, 42, false},
    {"default action ends the process", SIGHUP, SIG_DFL, false, 0, true},
    {"default action of SIGQUIT too", SIGQUIT, SIG_DFL, false, 0, true},
    {"an ignored signal stays ignored", SIGINT, SIG_IGN, true, 0, false},
};

const ImmediateCase* g_case = nullptr;

int hold_raw_terminal() {
  const rlimit no_core{0, 0};  // SIGQUIT's default action would write one
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction previous {};
  previous.sa_handler = g_case->previous;
  sigemptyset(&previous.sa_mask);
  ::sigaction(g_case->signal_number, &previous, nullptr);
  RawTerminal guard;
  if (!guard.start(STDIN_FILENO, pass_through_mode, {SIGINT, SIGTERM, SIGHUP, SIGQUIT},
                   RawTerminal::OnSignal::Immediate))
    return 91;
  say("ready\r\n");
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0) {
  }
  say("alive\r\n");
  return 0;
}

TEST(RawTerminal, ImmediateSignalRestoresThenGoesToThePreviousDisposition) {
  for (const ImmediateCase& c : IMMEDIATE_CASES) {
    SCOPED_TRACE(c.name);
    g_case = &c;
    TerminalChild child(hold_raw_terminal);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.read_until("ready\r\n")) << child.output;
    termios raw{};
    ASSERT_EQ(::tcgetattr(child.master(), &raw), 0);
    EXPECT_FALSE(is_cooked(raw));

    ::kill(child.pid(), c.signal_number);
    if (c.survives) child.type("x");
    if (c.previous == exit_42) {
      EXPECT_TRUE(child.read_until("chained\r\n")) << child.output;
    }
    if (c.survives) {
      EXPECT_TRUE(child.read_until("alive\r\n")) << child.output;
    }
    const int status = child.wait_status();
    if (c.killed_by_signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << status;
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(child.master(), &after), 0);
    EXPECT_TRUE(is_cooked(after));
  }
}

}  // namespace
}  // namespace quendrel::platform
