// RawTerminal: the one guard of a POSIX terminal's mode, used by the picker's console and the
// cmd host. It saves the terminal's mode, puts it in a raw mode and restores the saved mode
// when destroyed; a termination signal that arrives meanwhile must not leave the user with a
// raw terminal either, so the guard also handles the signals it is given:
//
// - Deferred: the handler records the first signal and sets a wake-up Event; the owner ends
//   its session (its wait sees caught_signal()), and destruction restores the mode, puts the
//   previous dispositions back and raises the signal again.
// - Immediate: the handler restores the mode itself, puts the previous disposition back and
//   raises the signal again, which is delivered to that disposition once the handler returns
//   (the default ends the process; a program's own handler runs).
//
// A signal ignored when the guard starts stays ignored. The handlers only make
// async-signal-safe calls (tcsetattr, sigaction, raise, write). Signal dispositions are
// process-wide, so one guard lives at a time: start() fails while another one is active.
// Construction and destruction belong to one thread; caught_signal() may be read from any.
#pragma once

#include <termios.h>

#include <initializer_list>

#include "platform/event.h"

namespace quendrel::platform {

class RawTerminal {
 public:
  enum class OnSignal { Deferred, Immediate };

  RawTerminal() = default;
  ~RawTerminal() { stop(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Saves the mode of the terminal `fd`, installs the handlers for `signals` and sets the
  // mode `make_raw(saved)` returns (in that order, so that a signal at any later point finds
  // the saved mode ready). `wake` (Deferred only; may be null) is set by the handler and must
  // outlive the guard. False, with nothing changed, when `fd` is no terminal or another guard
  // is active. REQUIRES: not started. `fd` stays open while the guard is active.
  bool start(int fd, termios (*make_raw)(termios saved), std::initializer_list<int> signals,
             OnSignal on_signal, Event* wake = nullptr);

  // Restores the saved mode (after output written before has drained), puts the previous
  // signal dispositions back and, in Deferred mode, raises a caught signal again. Does
  // nothing when not started. Idempotent.
  void stop();

  bool active() const { return active_; }

  // The first signal caught in Deferred mode, or 0.
  static int caught_signal();

 private:
  bool active_ = false;
};

// The picker's mode: key by key, no echo, no line editing; Ctrl+C, Ctrl+Z and Ctrl+V arrive as
// bytes; CR stays CR; Ctrl+S does not freeze the screen. Output processing is kept.
termios key_by_key_mode(termios saved);
// The cmd host's mode: every byte passes through unchanged both ways (cfmakeraw's mode).
termios pass_through_mode(termios saved);

}  // namespace quendrel::platform
