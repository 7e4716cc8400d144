#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/posix/terminal_child.h"

namespace quendrel::platform {
namespace {

// In the child: reports every key until Escape, then whether the terminal mode came back.
int report_keys() {
  {
    const std::unique_ptr<Console> console = open_console();
    if (!console) return 91;
    console->write("ready\r\n");
    for (;;) {
      const WaitResult result = console->wait(nullptr);
      if (result != WaitResult::Input) {
        console->write("wait ended\r\n");
        break;
      }
      const std::optional<KeyEvent> key = console->read_key();
      char line[64];
      if (key) {
        std::snprintf(line, sizeof line, "<%d,%d>", key->virtual_key, key->character);
      } else {
        std::snprintf(line, sizeof line, "<none>");
      }
      console->write(line);
      if (key && key->virtual_key == vk::ESCAPE) break;
    }
  }
  termios mode{};
  ::tcgetattr(STDIN_FILENO, &mode);
  std::printf("\r\nrestored=%d\r\n", (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) &&
                                         (mode.c_lflag & ISIG) && (mode.c_iflag & ICRNL));
  std::fflush(stdout);
  return 0;
}

TEST(PosixConsole, DecodesTypedKeysAndRestoresTheTerminal) {
  TerminalChild child(report_keys);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("ready\r\n")) << child.output;

  // Ctrl+S and Ctrl+Q arrive as keys (Ctrl+S changes the kind of search), not as the
  // terminal's flow control, which would stop the output until Ctrl+Q.
  child.type("a\x03\x13\x11\x7f\r\n\x1b[A");
  ASSERT_TRUE(child.read_until("<38,0>"));
  // A sequence split across writes, well inside the Escape timeout, is still one key.
  child.type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  child.type("OB");
  ASSERT_TRUE(child.read_until("<40,0>"));
  // A lone ESC becomes Escape once nothing follows it.
  child.type("\x1b");
  ASSERT_TRUE(child.read_until("restored="));
  ASSERT_TRUE(child.read_until("\r\n"));
  EXPECT_EQ(child.output.substr(child.output.find("ready")),
            "ready\r\n<0,97><67,3><0,19><0,17><8,8><13,13><13,13><38,0><40,0><27,27>\r\nrestored=1\r\n");
  const int status = child.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In the child: reports the terminal's size at the start and after every change, and typed
// characters beyond ASCII, until Escape.
int report_sizes_and_characters() {
  const std::unique_ptr<Console> console = open_console();
  if (!console) return 91;
  auto report_size = [&](const char* when) {
    const std::optional<TerminalSize> size = console->size();
    char line[64];
    std::snprintf(line, sizeof line, "<%s %ux%u>", when, size ? size->columns : 0u,
                  size ? size->rows : 0u);
    console->write(line);
  };
  report_size("start");
  for (;;) {
    const WaitResult result = console->wait(nullptr);
    if (result == WaitResult::Resized) {
      report_size("resized");
      continue;
    }
    if (result != WaitResult::Input) return 92;
    const std::optional<KeyEvent> key = console->read_key();
    if (!key) continue;
    if (key->virtual_key == vk::ESCAPE) return 0;
    char line[32];
    std::snprintf(line, sizeof line, "<U+%X>", static_cast<unsigned>(key->unicode));
    console->write(line);
  }
}

void set_size(int fd, unsigned short columns, unsigned short rows) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  ASSERT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
}

TEST(PosixConsole, ReportsTheSizeAndEachChangeOfIt) {
  TerminalChild child(report_sizes_and_characters);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("<start "));
  ASSERT_TRUE(child.read_until(">"));
  set_size(child.master(), 80, 10);  // the kernel sends SIGWINCH to the child
  ASSERT_TRUE(child.read_until("<resized 80x10>")) << child.output;
  set_size(child.master(), 40, 24);
  ASSERT_TRUE(child.read_until("<resized 40x24>")) << child.output;
  // Typed UTF-8, one write per byte: whole characters all the same.
  for (const char c : std::string("\xc3\xb6\xf0\x9f\x8e\x89")) child.type(std::string(1, c));
  ASSERT_TRUE(child.read_until("<U+F6><U+1F389>")) << child.output;
  child.type("\x1b");
  const int status = child.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.output;
}

TEST(PosixConsole, TerminationSignalRestoresTheTerminalThenTakesEffect) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TerminalChild child(report_keys);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.read_until("ready\r\n"));
    termios raw{};
    ASSERT_EQ(::tcgetattr(child.master(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);

    ::kill(child.pid(), signal_number);
    EXPECT_TRUE(child.read_until("wait ended\r\n"));
    const int status = child.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    termios after{};
    ASSERT_EQ(::tcgetattr(child.master(), &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
  }
}

TEST(PosixConsole, DeviceWritesReachTheTerminalWhateverStandardOutputIs) {
  TerminalChild child([] {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    return write_console_device("\x1b]52;c;bHM=\a") ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("\a"));
  EXPECT_EQ(child.output, "\x1b]52;c;bHM=\a");
  const int status = child.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixConsole, NoTerminalMeansNoConsole) {
  // A new session without a controlling terminal has no /dev/tty to open.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::_exit(open_console() == nullptr && !write_console_device("x") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quendrel::platform
