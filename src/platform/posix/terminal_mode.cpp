#include "platform/posix/terminal_mode.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace quendrel::platform {
namespace {

constexpr std::size_t MAX_SIGNALS = 8;

// What the handler needs, written by start() before any handler is installed and only read
// while one is.
struct GuardState {
  int fd = -1;
  termios saved{};
  RawTerminal::OnSignal on_signal = RawTerminal::OnSignal::Deferred;
  Event* wake = nullptr;
  std::size_t count = 0;
  int signals[MAX_SIGNALS] = {};
  struct sigaction previous[MAX_SIGNALS] = {};
  bool installed[MAX_SIGNALS] = {};
};

GuardState g_guard;
std::atomic<bool> g_guard_active{false};
volatile std::sig_atomic_t g_caught_signal = 0;

extern "C" void on_terminating_signal(int signal_number) {
  const int saved_errno = errno;
  if (g_guard.on_signal == RawTerminal::OnSignal::Deferred) {
    if (g_caught_signal == 0) g_caught_signal = signal_number;
    if (g_guard.wake != nullptr) g_guard.wake->set();
  } else {
    ::tcsetattr(g_guard.fd, TCSANOW, &g_guard.saved);
    for (std::size_t i = 0; i < g_guard.count; ++i) {
      if (g_guard.signals[i] == signal_number)
        ::sigaction(signal_number, &g_guard.previous[i], nullptr);
    }
    // Blocked while this handler runs: delivered to the previous disposition on return.
    ::raise(signal_number);
  }
  errno = saved_errno;
}

}  // namespace

bool RawTerminal::start(int fd, termios (*make_raw)(termios saved),
                        std::initializer_list<int> signals, OnSignal on_signal, Event* wake) {
  if (active_ || signals.size() > MAX_SIGNALS) return false;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return false;
  if (g_guard_active.exchange(true)) return false;
  active_ = true;

  g_guard.fd = fd;
  g_guard.saved = saved;
  g_guard.on_signal = on_signal;
  g_guard.wake = on_signal == OnSignal::Deferred ? wake : nullptr;
  g_guard.count = 0;
  g_caught_signal = 0;
  for (int signal_number : signals) {
    const std::size_t i = g_guard.count++;
    g_guard.signals[i] = signal_number;
    struct sigaction action {};
    action.sa_handler = on_terminating_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked poll must return
    g_guard.installed[i] = ::sigaction(signal_number, nullptr, &g_guard.previous[i]) == 0 &&
                           g_guard.previous[i].sa_handler != SIG_IGN &&
                           ::sigaction(signal_number, &action, nullptr) == 0;
  }

  const termios raw = make_raw(saved);
  ::tcsetattr(fd, TCSANOW, &raw);
  return true;
}

void RawTerminal::stop() {
  if (!active_) return;
  // TCSADRAIN: what the owner wrote last (leaving the alternate screen) reaches the terminal
  // in the mode it was written for.
  ::tcsetattr(g_guard.fd, TCSADRAIN, &g_guard.saved);
  for (std::size_t i = 0; i < g_guard.count; ++i) {
    if (g_guard.installed[i]) ::sigaction(g_guard.signals[i], &g_guard.previous[i], nullptr);
  }
  const int caught = g_caught_signal;
  g_caught_signal = 0;
  g_guard.wake = nullptr;
  active_ = false;
  g_guard_active = false;
  // The terminal is sane again: let the signal do what it would have done.
  if (caught != 0) ::raise(caught);
}

int RawTerminal::caught_signal() { return g_caught_signal; }

termios key_by_key_mode(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

termios pass_through_mode(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace quendrel::platform
