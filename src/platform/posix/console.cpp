#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "platform/key_decoder.h"
#include "platform/posix/fd.h"

namespace quendrel::platform {
namespace {

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t SIGNAL_COUNT = sizeof(TERMINATING_SIGNALS) / sizeof(TERMINATING_SIGNALS[0]);

// Shared with the signal handler, which may run on any thread: it only records the signal
// and wakes the poll through a self-pipe.
volatile std::sig_atomic_t g_caught_signal = 0;
volatile std::sig_atomic_t g_wake_fd = -1;
std::atomic<bool> g_console_open{false};

volatile std::sig_atomic_t g_resized = 0;

void wake_the_wait() {
  const int fd = g_wake_fd;
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
}

extern "C" void on_window_change(int) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_the_wait();
  errno = saved_errno;
}

extern "C" void on_terminating_signal(int signal_number) {
  const int saved_errno = errno;
  if (g_caught_signal == 0) g_caught_signal = signal_number;
  wake_the_wait();
  errno = saved_errno;
}

bool set_flags(int fd, int fd_flags, int status_flags) {
  const int fd_old = ::fcntl(fd, F_GETFD);
  const int status_old = ::fcntl(fd, F_GETFL);
  return fd_old >= 0 && status_old >= 0 && ::fcntl(fd, F_SETFD, fd_old | fd_flags) == 0 &&
         ::fcntl(fd, F_SETFL, status_old | status_flags) == 0;
}

class PosixConsole final : public Console {
 public:
  PosixConsole(UniqueFd tty, const termios& saved, UniqueFd wake_read, UniqueFd wake_write)
      : tty_(std::move(tty)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        saved_mode_(saved) {
    g_caught_signal = 0;
    g_wake_fd = wake_write_.get();
    // Handlers go in before the mode changes, so a signal at any later point finds the
    // saved mode ready to be put back. A signal the caller chose to ignore stays ignored.
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
      struct sigaction action {};
      action.sa_handler = on_terminating_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: poll must return
      installed_[i] = ::sigaction(TERMINATING_SIGNALS[i], nullptr, &previous_[i]) == 0 &&
                      previous_[i].sa_handler != SIG_IGN &&
                      ::sigaction(TERMINATING_SIGNALS[i], &action, nullptr) == 0;
    }

    g_resized = 0;
    struct sigaction on_resize {};
    on_resize.sa_handler = on_window_change;
    sigemptyset(&on_resize.sa_mask);
    on_resize.sa_flags = SA_RESTART;  // the wake-up pipe ends the poll
    resize_installed_ = ::sigaction(SIGWINCH, &on_resize, &previous_resize_) == 0;

    termios raw = saved_mode_;
    // Key by key, no echo, no line editing; Ctrl+C, Ctrl+Z and Ctrl+V arrive as bytes; CR
    // stays CR. IXON off keeps Ctrl+S from freezing the screen.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty_.get(), TCSANOW, &raw);
  }

  ~PosixConsole() override {
    // Let what the caller wrote last (leaving the alternate screen) reach the terminal first.
    ::tcsetattr(tty_.get(), TCSADRAIN, &saved_mode_);
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
      if (installed_[i]) ::sigaction(TERMINATING_SIGNALS[i], &previous_[i], nullptr);
    }
    if (resize_installed_) ::sigaction(SIGWINCH, &previous_resize_, nullptr);
    g_wake_fd = -1;
    const int caught = g_caught_signal;
    g_caught_signal = 0;
    wake_write_.reset();
    wake_read_.reset();
    tty_.reset();
    g_console_open = false;
    // The terminal is sane again: let the signal do what it would have done.
    if (caught != 0) ::raise(caught);
  }

  void write(std::string_view bytes) override { write_all(tty_.get(), bytes); }

  WaitResult wait(const Event* event) override {
    for (;;) {
      if (g_caught_signal != 0 || broken_) return WaitResult::Failed;
      if (g_resized != 0) {
        g_resized = 0;
        return WaitResult::Resized;
      }
      if (!pending_.empty()) return WaitResult::Input;

      pollfd fds[3] = {{tty_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
      nfds_t count = 2;
      if (event != nullptr && event->valid()) {
        fds[2].fd = static_cast<int>(event->native());
        count = 3;
      }
      const int ready = ::poll(fds, count, /*timeout=*/-1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Failed;
      }
      if (fds[1].revents != 0) {
        // A signal: the flags at the top of the loop say which.
        if (!drain_wake_pipe()) return WaitResult::Failed;
        continue;
      }
      if ((fds[0].revents & POLLIN) != 0) return WaitResult::Input;
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
      if (count == 3 && (fds[2].revents & POLLIN) != 0) return WaitResult::Event;
      if (count == 3 && fds[2].revents != 0) return WaitResult::Failed;
    }
  }

  std::optional<KeyEvent> read_key() override {
    if (pending_.empty() && !fill()) return std::nullopt;
    DecodeResult result = decode_key(pending_);
    // An escape sequence may arrive in pieces; wait a little for the rest before a lone
    // ESC counts as the Escape key.
    while (result.status == DecodeStatus::Partial) {
      const bool more = readable_within(ESCAPE_TIMEOUT_MS) && fill();
      result = decode_key(pending_, /*timed_out=*/!more);
    }
    pending_.erase(0, result.consumed);
    if (result.status != DecodeStatus::Complete) return std::nullopt;
    return result.key;
  }

  std::optional<TerminalSize> size() override {
    winsize window{};
    if (::ioctl(tty_.get(), TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
      return std::nullopt;
    }
    return TerminalSize{window.ws_col, window.ws_row};
  }

 private:
  // Reads what the terminal has into pending_. False on end of input or an error, which
  // also marks the terminal as gone.
  bool fill() {
    char buffer[256];
    for (;;) {
      const ssize_t n = ::read(tty_.get(), buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR && g_caught_signal == 0) continue;
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) broken_ = true;
      return false;
    }
  }

  // Empties the non-blocking wake-up pipe; false when it is broken.
  bool drain_wake_pipe() {
    char buffer[64];
    for (;;) {
      const ssize_t n = ::read(wake_read_.get(), buffer, sizeof buffer);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && errno == EAGAIN;
    }
  }

  bool readable_within(int timeout_ms) {
    pollfd fd = {tty_.get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR && g_caught_signal == 0);
    return ready > 0 && (fd.revents & POLLIN) != 0;
  }

  UniqueFd tty_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  termios saved_mode_;
  struct sigaction previous_[SIGNAL_COUNT] = {};
  bool installed_[SIGNAL_COUNT] = {};
  struct sigaction previous_resize_ = {};
  bool resize_installed_ = false;
  std::string pending_;  // bytes read but not yet decoded
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Console> open_console() {
  // The signal handling is process-wide: one session at a time.
  if (g_console_open.exchange(true)) return nullptr;
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios saved{};
  int pipe_fds[2];
  if (!tty.valid() || ::tcgetattr(tty.get(), &saved) != 0 || ::pipe(pipe_fds) != 0) {
    g_console_open = false;
    return nullptr;
  }
  UniqueFd wake_read(pipe_fds[0]);
  UniqueFd wake_write(pipe_fds[1]);
  if (!set_flags(wake_read.get(), FD_CLOEXEC, O_NONBLOCK) ||
      !set_flags(wake_write.get(), FD_CLOEXEC, O_NONBLOCK)) {
    g_console_open = false;
    return nullptr;
  }
  return std::make_unique<PosixConsole>(std::move(tty), saved, std::move(wake_read),
                                        std::move(wake_write));
}

bool write_console_device(std::string_view bytes) {
  // Never created: when there is no terminal the open fails.
  UniqueFd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return false;
  return write_all(tty.get(), bytes);
}

}  // namespace quendrel::platform
