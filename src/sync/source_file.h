// The file layer of the history readers: a history file opened for a backwards read, with its
// size fixed at open and positioned reads. SourceFile is the real one, over the platform's
// shared read-only file; tests substitute their own HistoryFile through a HistoryFileOpener.
// Each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"

namespace quendrel {

// An opened history file.
class HistoryFile {
 public:
  virtual ~HistoryFile() = default;

  // The size in bytes when the file was opened.
  virtual std::int64_t size() const = 0;

  // When the file was last written, as of the open, in nanoseconds since 1970-01-01 UTC;
  // nullopt when unknown (the file then counts as settled).
  virtual std::optional<std::int64_t> modified_ns() const { return std::nullopt; }

  // Reads up to `length` bytes at `offset`. Returns the count read (0 at the end), or -1 on
  // failure. May return fewer bytes than asked.
  virtual std::int64_t read_at(char* buffer, std::int64_t length, std::int64_t offset) = 0;
};

// Fills `buffer` with `length` bytes of `file` at `offset`; false unless every byte arrived.
bool read_exactly(HistoryFile& file, char* buffer, std::int64_t length, std::int64_t offset);

// Opens the history file at `path`; null when it cannot be opened.
using HistoryFileOpener = std::function<std::unique_ptr<HistoryFile>(const std::string& path)>;

// A read-only handle on one history file, shared with the shell that writes it.
class SourceFile final : public HistoryFile {
 public:
  // Closes any open file, then opens `path`. False when it is missing, not a regular file or
  // cannot be opened.
  bool open(const std::string& path) { return file_.open(path); }

  std::int64_t size() const override { return file_.size(); }
  std::optional<std::int64_t> modified_ns() const override { return file_.modified_ns(); }
  std::int64_t read_at(char* buffer, std::int64_t length, std::int64_t offset) override {
    return file_.read_at(buffer, length, offset);
  }

 private:
  platform::SharedReadFile file_;
};

// The opener that the program uses: a SourceFile on the real file system.
std::unique_ptr<HistoryFile> open_source_file(const std::string& path);

// The wall clock that files' write times are compared with, in nanoseconds since
// 1970-01-01 UTC; tests substitute their own.
using WallClock = std::function<std::int64_t()>;
std::int64_t system_wall_clock();

// How long after its last write a history file may still be in the middle of an append. A
// reader racing a writer can see the append cut anywhere (at a page boundary, typically), so
// a file's last line without its line end, or an entry its format says goes on, is complete
// only once the file has been quiet this long. Seconds rather than milliseconds: some file
// systems keep write times to 2 seconds, and a shared folder's clock may be a little off.
inline constexpr std::int64_t SETTLE_TIME_NS = 5'000'000'000;

// Whether `file` was written less than SETTLE_TIME_NS before or after `now_ns` (a time ahead
// of the clock counts as recent too, within the same margin). A file whose write time is
// unknown is settled. Meant for every reader of files that others append to.
bool may_still_be_written(const HistoryFile& file, std::int64_t now_ns);

}  // namespace quendrel
