// An auto-reset event that one thread sets and another waits on together with console input
// (Windows: an event object; POSIX: an eventfd, or a non-blocking self-pipe on macOS).
// set() and reset() are thread-safe; on POSIX set() is also async-signal-safe, so a signal
// handler may wake a waiting thread with it. create() and destruction belong to the owner's thread.
#pragma once

#include <cstdint>

#include "platform/os_handles.h"

namespace quendrel::platform {

class Event {
 public:
  // Creates the event, not signalled; closes any previous one first. False on failure.
  bool create();
  // Closes the event; does nothing when closed.
  void close();
  bool valid() const { return wait_end_.valid(); }

  // Signals the event; it stays signalled until a wait consumes it or reset() is called.
  void set();
  // Clears the signal.
  void reset();

  // Waits for the signal for at most `timeout_ms` (negative: no limit) and consumes it.
  // True when it was signalled.
  bool wait(int timeout_ms);

  // The OS object to wait on beside other handles: a HANDLE on Windows, a file descriptor
  // (readable while signalled) on POSIX, carried as an integer. Waiting on it beside other
  // objects does not consume the signal on POSIX, nor on Windows unless that wait chose it.
  std::intptr_t native() const;

 private:
  // Move-only through the owners: the object waited on, and on a self-pipe its write end
  // (empty where one object serves both: an event object, an eventfd).
  UniqueOsHandle wait_end_;
#ifndef _WIN32
  UniqueOsHandle set_end_;
#endif
};

}  // namespace quendrel::platform
