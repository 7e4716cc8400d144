// Small POSIX descriptor helpers shared by the platform's POSIX files. The descriptor owner
// itself, UniqueFd, is declared in platform/os_handles.h.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/os_handles.h"

namespace quendrel::platform {

// Writes every byte, retrying interrupted writes. False on an error or a write that makes no
// progress.
inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Adds FD_CLOEXEC and, when `non_blocking`, O_NONBLOCK to `fd`. False when either fails.
bool set_descriptor_flags(int fd, bool non_blocking);

// Both ends of a new pipe, close-on-exec. Empty owners on failure.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
Pipe make_pipe();

}  // namespace quendrel::platform
