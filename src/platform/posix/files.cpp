#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quendrel::platform {

SharedReadFile::~SharedReadFile() { close(); }

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool SharedReadFile::open(const std::string& path) {
  close();
  // O_NONBLOCK: a FIFO put where a history file used to be must not hang the sync thread.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::int64_t>(st.st_size);
  return true;
}

void SharedReadFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  size_ = 0;
}

bool SharedReadFile::is_open() const { return fd_ >= 0; }

std::int64_t SharedReadFile::read_at(void* buffer, std::int64_t length, std::int64_t offset) {
  if (fd_ < 0 || offset < 0 || length < 0) return -1;
  if (length == 0) return 0;
  // Some systems reject single reads above INT_MAX bytes; callers loop anyway.
  const auto count = static_cast<std::size_t>(length > INT_MAX ? INT_MAX : length);
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::int64_t>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace quendrel::platform
