#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
    return console;
  }

  void write(std::string_view bytes) override { write_all(tty_.get(), bytes); }

  WaitResult wait(const Event* event) override {
    for (;;) {
      if (RawTerminal::caught_signal() != 0 || broken_) return WaitResult::Failed;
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
      if (fds[1].revents != 0) return WaitResult::Failed;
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
  Event wake_;  // set by the guard's signal handler
  RawTerminal mode_;
  std::string pending_;  // bytes read but not yet decoded
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Console> open_console() {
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
