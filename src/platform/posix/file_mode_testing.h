// Test helpers for file modes: a process umask set for one scope, and a path's permission bits.
// Tests only; not thread-safe (the umask is process-wide).
#pragma once

#include <sys/stat.h>

#include <string>

namespace quendrel::testing {

// Sets the process umask for one scope and gives the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The permission bits of `path` itself (a link is not followed); 07777, which no test
// expects, when there is nothing there.
inline mode_t mode_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

}  // namespace quendrel::testing
