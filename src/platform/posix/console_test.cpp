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
#include <functional>
#include <string>
#include <thread>

namespace quendrel::platform {
namespace {

// A child process whose controlling terminal is a fresh pseudo terminal, so that the console
// it opens ("/dev/tty") is one the test can type into and read from.
class TerminalChild {
 public:
  explicit TerminalChild(const std::function<int()>& body) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    // Output exactly as written, so the test can compare it byte for byte.
    termios mode{};
    if (::tcgetattr(master_, &mode) == 0) {
      mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      ::tcsetattr(master_, TCSANOW, &mode);
    }
    std::fflush(nullptr);  // nothing of ours may be flushed twice, by the child too
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      ::close(master_);
      if (fd < 0) ::_exit(90);
      ::dup2(fd, STDIN_FILENO);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::_exit(body());
    }
  }
  ~TerminalChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads the child's output until it contains `marker` or the child is gone.
  bool read_until(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd = {master_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;  // the terminal closed with the child
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // The child's wait status; a child still running after 10 s is killed.
  int wait_status() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    return status;
  }

  std::string output;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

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

  child.type("a\x03\x7f\r\n\x1b[A");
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
            "ready\r\n<0,97><67,3><8,8><13,13><13,13><38,0><40,0><27,27>\r\nrestored=1\r\n");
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
