#include "platform/posix/fd.h"

#include <fcntl.h>

namespace quendrel::platform {

// A close that fails leaves nothing to retry on Linux (the descriptor is gone either way).
void FdTraits::close(int fd) noexcept { ::close(fd); }

bool set_descriptor_flags(int fd, bool non_blocking) {
  const int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags < 0 || ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) != 0) return false;
  if (!non_blocking) return true;
  const int status_flags = ::fcntl(fd, F_GETFL);
  return status_flags >= 0 && ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK) == 0;
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!set_descriptor_flags(fds[0], false) || !set_descriptor_flags(fds[1], false)) return {};
  return pipe;
}

}  // namespace quendrel::platform
