// ConsoleMode: the one guard of a Windows console handle's mode, used by the picker's console
// and the cmd host. It saves the handle's mode, sets another and puts the saved one back when
// destroyed. Control keys need no signal restore here: Windows delivers them to a handler
// thread, which the picker's console answers itself. One thread at a time.
#pragma once

#include <windows.h>

namespace quendrel::platform {

class ConsoleMode {
 public:
  ConsoleMode() = default;
  ~ConsoleMode() { restore(); }
  ConsoleMode(const ConsoleMode&) = delete;
  ConsoleMode& operator=(const ConsoleMode&) = delete;

  enum class Unreadable { AssumeZero, LeaveAlone };

  // Saves the mode of `console` and sets `make(saved)`. A mode that cannot be read counts as
  // 0 (and 0 is what gets restored) or leaves the handle alone, as `unreadable` says. Does
  // nothing while active. The handle stays open while the guard is active.
  // False when the console refused the new mode (the legacy console refuses the
  // virtual-terminal flags); the mode is then as it was and the guard stays inactive.
  bool change(HANDLE console, DWORD (*make)(DWORD saved), Unreadable unreadable) {
    if (active_) return true;
    if (!::GetConsoleMode(console, &saved_)) {
      if (unreadable == Unreadable::LeaveAlone) return true;
      saved_ = 0;
    }
    if (!::SetConsoleMode(console, make(saved_))) return false;
    console_ = console;
    active_ = true;
    return true;
  }

  bool active() const { return active_; }
  DWORD saved() const { return saved_; }

  // Puts the saved mode back; does nothing unless active. Idempotent.
  void restore() {
    if (!active_) return;
    ::SetConsoleMode(console_, saved_);
    active_ = false;
  }

 private:
  HANDLE console_ = nullptr;
  DWORD saved_ = 0;
  bool active_ = false;
};

// Output interprets VT sequences.
inline DWORD vt_output_mode(DWORD saved) { return saved | ENABLE_VIRTUAL_TERMINAL_PROCESSING; }

}  // namespace quendrel::platform
