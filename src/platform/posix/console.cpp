#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <utility>

#include "platform/key_decoder.h"
#include "platform/posix/fd.h"
#include "platform/posix/terminal_mode.h"

namespace quendrel::platform {
namespace {

// SIGWINCH is no reason to end the session, so it is not the mode guard's: its handler
// records the change and sets the console's wake-up, and wait() answers Resized.
volatile std::sig_atomic_t g_resized = 0;
std::atomic<Event*> g_resize_wake{nullptr};
static_assert(std::atomic<Event*>::is_always_lock_free, "read in a signal handler");

extern "C" void on_window_change(int) {
  const int saved_errno = errno;
  g_resized = 1;
  if (Event* wake = g_resize_wake.load()) wake->set();  // Event::set is async-signal-safe
  errno = saved_errno;
}

// Installs the SIGWINCH handler for its lifetime and puts the previous one back.
class ResizeSignal {
 public:
  explicit ResizeSignal(Event* wake) {
    g_resized = 0;
    g_resize_wake = wake;
    struct sigaction action {};
    action.sa_handler = on_window_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the wake-up ends the poll
    installed_ = ::sigaction(SIGWINCH, &action, &previous_) == 0;
  }
  ~ResizeSignal() {
    if (installed_) ::sigaction(SIGWINCH, &previous_, nullptr);
    g_resize_wake = nullptr;
  }
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

class PosixConsole final : public Console {
 public:
  // Null when `tty` is no terminal, another guard is active or the wake-up cannot be made.
  static std::unique_ptr<PosixConsole> open(UniqueFd tty) {
    auto console = std::unique_ptr<PosixConsole>(new PosixConsole(std::move(tty)));
    if (!console->wake_.create()) return nullptr;
    // SIGINT, SIGTERM and SIGHUP end the session (wait() answers Failed); the guard raises
    // them again once the mode is restored.
    if (!console->mode_.start(console->tty_.get(), key_by_key_mode, {SIGINT, SIGTERM, SIGHUP},
                              RawTerminal::OnSignal::Deferred, &console->wake_))
      return nullptr;
    console->resize_ = std::make_unique<ResizeSignal>(&console->wake_);
    return console;
  }

  void write(std::string_view bytes) override { write_all(tty_.get(), bytes); }

  WaitResult wait(const Event* event) override {
    for (;;) {
      if (RawTerminal::caught_signal() != 0 || broken_) return WaitResult::Failed;
      if (g_resized != 0) {
        g_resized = 0;
        return WaitResult::Resized;
      }
      if (!pending_.empty()) return WaitResult::Input;

      pollfd fds[3] = {{tty_.get(), POLLIN, 0},
                       {static_cast<int>(wake_.native()), POLLIN, 0},
                       {-1, POLLIN, 0}};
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
        if ((fds[1].revents & POLLIN) == 0) return WaitResult::Failed;
        wake_.reset();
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
      if (n < 0 && errno == EINTR && RawTerminal::caught_signal() == 0) continue;
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) broken_ = true;
      return false;
    }
  }

  bool readable_within(int timeout_ms) {
    pollfd fd = {tty_.get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR && RawTerminal::caught_signal() == 0);
    return ready > 0 && (fd.revents & POLLIN) != 0;
  }

  explicit PosixConsole(UniqueFd tty) : tty_(std::move(tty)) {}

  // Teardown runs upwards: the mode is restored (and a caught signal raised again) while the
  // terminal and the wake-up are still open.
  UniqueFd tty_;
  Event wake_;  // set by the guard's signal handler and by SIGWINCH's
  RawTerminal mode_;
  std::unique_ptr<ResizeSignal> resize_;
  std::string pending_;  // bytes read but not yet decoded
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Console> open_console(std::string* /*refusal*/) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return nullptr;
  return PosixConsole::open(std::move(tty));
}

bool write_console_device(std::string_view bytes) {
  // Never created: when there is no terminal the open fails.
  UniqueFd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return false;
  return write_all(tty.get(), bytes);
}

}  // namespace quendrel::platform
