#include "platform/pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "platform/environment.h"
#include "platform/event.h"
#include "platform/posix/fd.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal_mode.h"

namespace quendrel::platform {

// ---------------------------------------------------------------------------------------------
// HostConsole

struct HostConsole::State {
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  Event cancelled;  // set once cancel_read() ran, and never consumed
  RawTerminal mode;  // destroyed first: the mode comes back before anything closes
};

HostConsole::HostConsole() : state_(std::make_unique<State>()) {}

HostConsole::~HostConsole() = default;

bool HostConsole::acquire() {
  if (::fcntl(state_->in_fd, F_GETFL) < 0 || ::fcntl(state_->out_fd, F_GETFL) < 0) return false;
  return state_->cancelled.valid() || state_->cancelled.create();
}

std::optional<TerminalSize> HostConsole::window_size() const {
  struct winsize ws {};
  if (::ioctl(state_->out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

void HostConsole::set_key_events(bool /*on*/) {}
void HostConsole::set_mouse_tracking(MouseTracking /*tracking*/) {}

bool HostConsole::enter_raw_mode() {
  // Every byte goes to the hosted shell as typed: its own terminal does the line editing,
  // echo and signal keys. A signal that ends us puts the mode back first.
  state_->mode.start(state_->in_fd, pass_through_mode, {SIGINT, SIGTERM, SIGHUP, SIGQUIT},
                     RawTerminal::OnSignal::Immediate);
  return true;  // a terminal shows the shell's sequences as they are
}

void HostConsole::restore_mode() { state_->mode.stop(); }

std::optional<std::size_t> HostConsole::read(char* buffer, std::size_t size) {
  for (;;) {
    struct pollfd fds[2] = {{state_->in_fd, POLLIN, 0},
                            {static_cast<int>(state_->cancelled.native()), POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[1].revents != 0) return std::nullopt;  // cancelled, and it stays so
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(state_->in_fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 is the end of the input here: the terminal hung up, or redirected input ran out.
    if (n <= 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
}

void HostConsole::cancel_read() { state_->cancelled.set(); }

// The terminal answers a cursor query itself; the host passes it on.
std::optional<CursorPosition> HostConsole::cursor_position() { return std::nullopt; }

void HostConsole::write(const char* data, std::size_t size) {
  write_all(state_->out_fd, std::string_view(data, size));
}

// ---------------------------------------------------------------------------------------------
// PseudoTerminal

// Members in teardown order, last first: the host's ends close before the shell is reaped.
struct PseudoTerminal::State {
  ChildProcess shell;
  UniqueFd master;
  Event closing;  // set once close_terminal() ran, and never consumed
  std::atomic<bool> closed{false};
};

// After the terminal is closed, output still buffered is relayed, but a process that keeps
// writing must not hold the host open forever.
constexpr int MAX_READS_AFTER_CLOSE = 64;

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {}

PseudoTerminal::~PseudoTerminal() = default;

std::string PseudoTerminal::default_shell() {
  auto shell = get_env("SHELL");
  if (shell && !shell->empty() && (*shell)[0] == '/' && ::access(shell->c_str(), X_OK) == 0)
    return *shell;
  return "/bin/sh";
}

bool PseudoTerminal::start(const std::string& program, TerminalSize size, std::string& error) {
  // Each piece is owned from the moment it exists and moves into the state only once the
  // shell runs, so a failure at any step releases what came before it.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
  char terminal_name[128];
  Event closing;
  if (!master.valid() || !set_descriptor_flags(master.get(), /*non_blocking=*/true) ||
      ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
      ::ptsname_r(master.get(), terminal_name, sizeof terminal_name) != 0 || !closing.create()) {
    error = "failed to open a pseudo terminal";
    return false;
  }
  struct winsize ws {};
  ws.ws_col = size.columns;
  ws.ws_row = size.rows;
  ::ioctl(master.get(), TIOCSWINSZ, &ws);

  ChildStreams streams;
  streams.terminal = terminal_name;
  ChildProcess shell;
  if (const int failure = shell.spawn(program, /*arguments=*/{}, streams)) {
    error = "failed to launch " + program + ": " + std::strerror(failure);
    return false;
  }
  state_->shell = std::move(shell);
  state_->master = std::move(master);
  state_->closing = std::move(closing);
  return true;
}

std::size_t PseudoTerminal::read_output(char* buffer, std::size_t size) {
  State& s = *state_;
  int reads_after_close = 0;
  for (;;) {
    struct pollfd fds[2] = {{s.master.get(), POLLIN, 0},
                            {static_cast<int>(s.closing.native()), POLLIN, 0}};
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
    ssize_t n = ::read(s.master.get(), buffer, size);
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
    struct pollfd fds[2] = {{s.master.get(), POLLOUT, 0},
                            {static_cast<int>(s.closing.native()), POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if (!(fds[0].revents & POLLOUT)) continue;
    ssize_t n = ::write(s.master.get(), data + done, size - done);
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
  if (state_->master.valid()) ::ioctl(state_->master.get(), TIOCSWINSZ, &ws);
}

ExitWait PseudoTerminal::wait_exit(int timeout_ms) {
  return state_->shell.wait_until(ChildProcess::Clock::now() +
                                  std::chrono::milliseconds(timeout_ms));
}

std::uint32_t PseudoTerminal::exit_code() {
  return static_cast<std::uint32_t>(state_->shell.exit_code());
}

std::uint32_t PseudoTerminal::process_id() const {
  return state_->shell.started() ? static_cast<std::uint32_t>(state_->shell.pid()) : 0;
}

bool PseudoTerminal::command_running() const {
  const State& s = *state_;
  if (!s.shell.started() || !s.master.valid()) return false;
  // The shell leads its own session, so its process group is its process id.
  const pid_t foreground = ::tcgetpgrp(s.master.get());
  if (foreground > 0 && foreground != s.shell.pid()) return true;
  termios mode{};
  return ::tcgetattr(s.master.get(), &mode) == 0 && (mode.c_lflag & ICANON) != 0;
}

void PseudoTerminal::close_terminal() {
  State& s = *state_;
  if (s.closed.exchange(true) || !s.closing.valid()) return;
  s.closing.set();
}

void PseudoTerminal::close_pipes() {
  state_->master.reset();
  state_->closing.close();
}

}  // namespace quendrel::platform
