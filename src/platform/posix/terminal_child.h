// Test support: TerminalChild runs a function in a child process whose controlling terminal is
// a fresh pseudo terminal, so that the terminal it sets up is one the test can type into,
// read from and inspect.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

}  // namespace quendrel::platform
