// An auto-reset event that one thread sets and another waits on together with console input
// (Windows: an event object; POSIX: an eventfd, or a non-blocking self-pipe on macOS).
// set() and reset() are thread-safe; create() and destruction belong to the owner's thread.
#pragma once

#include <cstdint>

namespace quendrel::platform {

class Event {
 public:
  Event() = default;
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Creates the event, not signalled; closes any previous one first. False on failure.
  bool create();
  // Closes the event; does nothing when closed.
  void close();
  bool valid() const;

  // Signals the event; it stays signalled until a wait consumes it or reset() is called.
  void set();
  // Clears the signal.
  void reset();

  // Waits for the signal for at most `timeout_ms` (negative: no limit) and consumes it.
  // True when it was signalled.
  bool wait(int timeout_ms);

  // The OS object to wait on beside other handles: a HANDLE on Windows, a file descriptor
  // (readable while signalled) on POSIX, carried as an integer.
  std::intptr_t native() const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int read_fd_ = -1;
  int write_fd_ = -1;  // equal to read_fd_ for an eventfd
#endif
};

}  // namespace quendrel::platform
