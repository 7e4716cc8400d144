#include "platform/event.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif

namespace quendrel::platform {

Event::~Event() { close(); }

bool Event::create() {
  close();
#ifdef __linux__
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  read_fd_ = write_fd_ = fd;
#else
  // Self-pipe: one byte or more in the pipe means signalled; both ends non-blocking so that
  // set() never blocks on a full pipe and reset() stops when it is empty.
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
#endif
  return true;
}

void Event::close() {
  if (write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
  if (read_fd_ >= 0) ::close(read_fd_);
  read_fd_ = write_fd_ = -1;
}

bool Event::valid() const { return read_fd_ >= 0; }

void Event::set() {
  if (write_fd_ < 0) return;
#ifdef __linux__
  const std::uint64_t one = 1;
  const void* data = &one;
  const std::size_t size = sizeof one;
#else
  const char one = 1;
  const void* data = &one;
  const std::size_t size = 1;
#endif
  // EAGAIN means the event is already signalled as far as it can be: nothing is lost.
  while (::write(write_fd_, data, size) < 0 && errno == EINTR) {
  }
}

void Event::reset() {
  if (read_fd_ < 0) return;
  char sink[64];
  for (;;) {
    const ssize_t n = ::read(read_fd_, sink, sizeof sink);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN) or closed
  }
}

bool Event::wait(int timeout_ms) {
  if (read_fd_ < 0) return false;
  pollfd p{read_fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || (p.revents & POLLIN) == 0) return false;
  reset();
  return true;
}

std::intptr_t Event::native() const { return read_fd_; }

}  // namespace quendrel::platform
