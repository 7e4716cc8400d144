#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/fd.h"

namespace quendrel::platform {

bool SharedReadFile::open(const std::string& path) {
  close();
  // O_NONBLOCK: a FIFO put where a history file used to be must not hang the sync thread.
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_ = std::move(fd);
  size_ = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& written = st.st_mtimespec;
#else
  const struct timespec& written = st.st_mtim;
#endif
  modified_ns_ = static_cast<std::int64_t>(written.tv_sec) * 1'000'000'000 + written.tv_nsec;
  return true;
}

std::int64_t SharedReadFile::read_at(void* buffer, std::int64_t length, std::int64_t offset) {
  if (!file_.valid() || offset < 0 || length < 0) return -1;
  if (length == 0) return 0;
  // Some systems reject single reads above INT_MAX bytes; callers loop anyway.
  const auto count = static_cast<std::size_t>(length > INT_MAX ? INT_MAX : length);
  for (;;) {
    const ssize_t n = ::pread(file_.get(), buffer, count, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::int64_t>(n);
    if (errno != EINTR) return -1;
  }
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace quendrel::platform
