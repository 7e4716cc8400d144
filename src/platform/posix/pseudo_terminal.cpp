#include "platform/pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/environment.h"
#include "platform/posix/fd.h"

extern char** environ;

namespace quendrel::platform {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool set_cloexec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

bool make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  set_cloexec(fds[0]);
  set_cloexec(fds[1]);
  return true;
}

// The terminal's saved modes live here too, so that a fatal signal can put them back before
// the process dies: the user must never be left with a raw terminal.
struct termios g_saved_termios;
volatile std::sig_atomic_t g_raw_fd = -1;
const int RESTORE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous_actions[sizeof(RESTORE_SIGNALS) / sizeof(RESTORE_SIGNALS[0])];

void restore_terminal_and_die(int sig) {
  if (g_raw_fd >= 0) ::tcsetattr(g_raw_fd, TCSANOW, &g_saved_termios);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HostConsole

struct HostConsole::State {
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  int cancel_fds[2] = {-1, -1};  // readable once cancel_read() ran
  bool raw = false;
};

HostConsole::HostConsole() : state_(std::make_unique<State>()) {}

HostConsole::~HostConsole() {
  restore_mode();
  close_fd(state_->cancel_fds[0]);
  close_fd(state_->cancel_fds[1]);
}

bool HostConsole::acquire() {
  if (::fcntl(state_->in_fd, F_GETFL) < 0 || ::fcntl(state_->out_fd, F_GETFL) < 0) return false;
  if (state_->cancel_fds[0] < 0 && !make_pipe(state_->cancel_fds)) return false;
  return true;
}

std::optional<TerminalSize> HostConsole::window_size() const {
  struct winsize ws {};
  if (::ioctl(state_->out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

void HostConsole::enter_raw_mode() {
  if (state_->raw) return;
  struct termios mode {};
  if (::tcgetattr(state_->in_fd, &mode) != 0) return;  // not a terminal: nothing to change
  g_saved_termios = mode;
  g_raw_fd = state_->in_fd;
  for (std::size_t i = 0; i < sizeof(RESTORE_SIGNALS) / sizeof(RESTORE_SIGNALS[0]); ++i) {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(RESTORE_SIGNALS[i], &action, &g_previous_actions[i]);
  }
  // Every byte goes to the hosted shell as typed: its own terminal does the line editing,
  // echo and signal keys.
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  ::tcsetattr(state_->in_fd, TCSANOW, &mode);
  state_->raw = true;
}

void HostConsole::restore_mode() {
  if (!state_->raw) return;
  ::tcsetattr(state_->in_fd, TCSADRAIN, &g_saved_termios);
  g_raw_fd = -1;
  for (std::size_t i = 0; i < sizeof(RESTORE_SIGNALS) / sizeof(RESTORE_SIGNALS[0]); ++i)
    ::sigaction(RESTORE_SIGNALS[i], &g_previous_actions[i], nullptr);
  state_->raw = false;
}

std::size_t HostConsole::read(char* buffer, std::size_t size) {
  for (;;) {
    struct pollfd fds[2] = {{state_->in_fd, POLLIN, 0}, {state_->cancel_fds[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[1].revents != 0) return 0;  // cancelled, and it stays so
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(state_->in_fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void HostConsole::cancel_read() {
  if (state_->cancel_fds[1] < 0) return;
  const char byte = 1;
  // The pipe is never drained, so one byte keeps every later poll awake; more bytes are harmless.
  [[maybe_unused]] ssize_t n = ::write(state_->cancel_fds[1], &byte, 1);
}

void HostConsole::write(const char* data, std::size_t size) {
  write_all(state_->out_fd, std::string_view(data, size));
}

// ---------------------------------------------------------------------------------------------
// PseudoTerminal

struct PseudoTerminal::State {
  int master = -1;
  int wake_fds[2] = {-1, -1};  // readable once close_terminal() ran
  std::atomic<bool> closed{false};
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
};

// After the terminal is closed, output still buffered is relayed, but a process that keeps
// writing must not hold the host open forever.
constexpr int MAX_READS_AFTER_CLOSE = 64;

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {}

PseudoTerminal::~PseudoTerminal() {
  close_pipes();
  if (state_->pid > 0 && !state_->reaped) ::waitpid(state_->pid, &state_->status, WNOHANG);
}

std::string PseudoTerminal::default_shell() {
  auto shell = get_env("SHELL");
  if (shell && !shell->empty() && (*shell)[0] == '/' && ::access(shell->c_str(), X_OK) == 0)
    return *shell;
  return "/bin/sh";
}

bool PseudoTerminal::start(const std::string& program, TerminalSize size, std::string& error) {
  State& s = *state_;
  s.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (s.master < 0) {
    error = "failed to open a pseudo terminal";
    return false;
  }
  set_cloexec(s.master);
  char slave_name[128];
  int slave = -1;
  if (::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0 ||
      ::ptsname_r(s.master, slave_name, sizeof slave_name) != 0 ||
      (slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 || !make_pipe(s.wake_fds)) {
    if (slave >= 0) ::close(slave);
    close_pipes();
    error = "failed to open a pseudo terminal";
    return false;
  }
  struct winsize ws {};
  ws.ws_col = size.columns;
  ws.ws_row = size.rows;
  ::ioctl(s.master, TIOCSWINSZ, &ws);
  ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);

  // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
  int exec_status[2];
  if (!make_pipe(exec_status)) {
    ::close(slave);
    close_pipes();
    error = "failed to launch " + program;
    return false;
  }
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on: other threads may hold locks.
    ::close(exec_status[0]);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
      ::sigaction(sig, &dfl, nullptr);
    ::execve(program.c_str(), argv, environ);
    int err = errno;
    [[maybe_unused]] ssize_t n = ::write(exec_status[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(slave);
  ::close(exec_status[1]);
  if (pid < 0) {
    ::close(exec_status[0]);
    close_pipes();
    error = "failed to launch " + program;
    return false;
  }
  s.pid = pid;
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(exec_status[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(exec_status[0]);
  if (got > 0) {
    ::waitpid(pid, &s.status, 0);
    s.pid = -1;
    close_pipes();
    error = "failed to launch " + program + ": " + std::strerror(child_errno);
    return false;
  }
  return true;
}

std::size_t PseudoTerminal::read_output(char* buffer, std::size_t size) {
  State& s = *state_;
  int reads_after_close = 0;
  for (;;) {
    struct pollfd fds[2] = {{s.master, POLLIN, 0}, {s.wake_fds[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    const bool closing = fds[1].revents != 0;
    if (fds[0].revents == 0) {
      if (closing) return 0;
      continue;
    }
    if (closing && ++reads_after_close > MAX_READS_AFTER_CLOSE) return 0;
    ssize_t n = ::read(s.master, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (closing) return 0;
      continue;
    }
    return 0;  // EIO: every slave descriptor is closed
  }
}

bool PseudoTerminal::write_input(const char* data, std::size_t size) {
  State& s = *state_;
  std::size_t done = 0;
  while (done < size) {
    struct pollfd fds[2] = {{s.master, POLLOUT, 0}, {s.wake_fds[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if (!(fds[0].revents & POLLOUT)) continue;
    ssize_t n = ::write(s.master, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void PseudoTerminal::resize(TerminalSize size) {
  struct winsize ws {};
  ws.ws_col = size.columns;
  ws.ws_row = size.rows;
  if (state_->master >= 0) ::ioctl(state_->master, TIOCSWINSZ, &ws);
}

PseudoTerminal::WaitResult PseudoTerminal::wait_exit(int timeout_ms) {
  State& s = *state_;
  if (s.reaped) return WaitResult::Exited;
  if (s.pid <= 0) return WaitResult::Failed;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pid_t r = ::waitpid(s.pid, &s.status, WNOHANG);
    if (r == s.pid) {
      s.reaped = true;
      return WaitResult::Exited;
    }
    if (r < 0 && errno != EINTR) return WaitResult::Failed;
    if (Clock::now() >= deadline) return WaitResult::Timeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::uint32_t PseudoTerminal::exit_code() {
  const State& s = *state_;
  if (!s.reaped) return 0;
  if (WIFEXITED(s.status)) return static_cast<std::uint32_t>(WEXITSTATUS(s.status));
  if (WIFSIGNALED(s.status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(s.status));
  return 0;
}

void PseudoTerminal::close_terminal() {
  State& s = *state_;
  if (s.closed.exchange(true) || s.wake_fds[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(s.wake_fds[1], &byte, 1);
}

void PseudoTerminal::close_pipes() {
  close_fd(state_->master);
  close_fd(state_->wake_fds[0]);
  close_fd(state_->wake_fds[1]);
}

}  // namespace quendrel::platform
