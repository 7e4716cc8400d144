#include "platform/event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

#include <utility>
#ifdef __linux__
#include <sys/eventfd.h>
#endif

#include "platform/posix/fd.h"

namespace quendrel::platform {

bool Event::create() {
  close();
#ifdef __linux__
  wait_end_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return wait_end_.valid();
#else
  // Self-pipe: one byte or more in the pipe means signalled; both ends non-blocking so that
  // set() never blocks on a full pipe and reset() stops when it is empty.
  Pipe pipe = make_pipe();
  if (!pipe.read_end.valid() || !set_descriptor_flags(pipe.read_end.get(), true) ||
      !set_descriptor_flags(pipe.write_end.get(), true))
    return false;
  wait_end_ = std::move(pipe.read_end);
  set_end_ = std::move(pipe.write_end);
  return true;
#endif
}

void Event::close() {
  set_end_.reset();
  wait_end_.reset();
}

void Event::set() {
  const int fd = set_end_.valid() ? set_end_.get() : wait_end_.get();
  if (fd < 0) return;
#ifdef __linux__
  const std::uint64_t one = 1;
#else
  const char one = 1;
#endif
  // EAGAIN means the event is already signalled as far as it can be: nothing is lost.
  // Only write(2) here: set() may run in a signal handler.
  const int saved_errno = errno;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

void Event::reset() {
  if (!wait_end_.valid()) return;
  char sink[64];
  for (;;) {
    const ssize_t n = ::read(wait_end_.get(), sink, sizeof sink);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN) or closed
  }
}

bool Event::wait(int timeout_ms) {
  if (!wait_end_.valid()) return false;
  pollfd p{wait_end_.get(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || (p.revents & POLLIN) == 0) return false;
  reset();
  return true;
}

std::intptr_t Event::native() const { return wait_end_.get(); }

}  // namespace quendrel::platform
