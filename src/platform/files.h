// A regular file opened read-only while other programs may go on appending to, truncating,
// renaming or deleting it. Its size and the time it was last written are taken once, at open;
// bytes written later are not seen until the file is opened again. Windows: CreateFileW with
// full sharing and ReadFile at an
// OVERLAPPED offset; POSIX: open, fstat and pread.
// A SharedReadFile is used by one thread at a time. Move-only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/os_handles.h"

namespace quendrel::platform {

class SharedReadFile {
 public:
  // Closes what was held, then opens `path`. False (and closed) when it cannot be opened,
  // is not a regular file, or its size cannot be read. Never blocks on FIFOs or devices.
  bool open(const std::string& path);

  // Closes the file; the size becomes 0. Does nothing when closed.
  void close() {
    file_.reset();
    size_ = 0;
  }

  bool is_open() const { return file_.valid(); }

  // The size in bytes taken at open; 0 when closed.
  std::int64_t size() const { return file_.valid() ? size_ : 0; }

  // When the file was last written, as of the open: nanoseconds since 1970-01-01 UTC.
  // nullopt when closed or when the system did not tell.
  std::optional<std::int64_t> modified_ns() const {
    return file_.valid() ? modified_ns_ : std::nullopt;
  }

  // Reads up to `length` bytes at `offset` without moving any file position. Returns the
  // number of bytes read (0 at or past the end), or -1 when closed, for a negative offset or
  // on a failed read. A length of 0 reads nothing and returns 0. One call may read fewer
  // bytes than asked (on Windows at most 4294967295).
  std::int64_t read_at(void* buffer, std::int64_t length, std::int64_t offset);

 private:
  // Move-only through the owner; a moved-from file is closed.
  UniqueOsHandle file_;
  std::int64_t size_ = 0;
  std::optional<std::int64_t> modified_ns_;
};

// Opens `path` with the C runtime, `mode` as for fopen ("rb", "wb", ...); on Windows by its
// wide name, so that every UTF-8 path works whatever the ANSI code page. Null on failure, with
// errno set (EILSEQ for a path that is not UTF-8). The caller closes the stream.
std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace quendrel::platform
