// The file layer of the history readers: a history file opened for a backwards read, with its
// size fixed at open and positioned reads. SourceFile is the real one, over the platform's
// shared read-only file; tests substitute their own HistoryFile through a HistoryFileOpener.
// Each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"

namespace quendrel {

// An opened history file.
class HistoryFile {
 public:
  virtual ~HistoryFile() = default;

  // The size in bytes when the file was opened.
  virtual std::int64_t size() const = 0;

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
  std::int64_t read_at(char* buffer, std::int64_t length, std::int64_t offset) override {
    return file_.read_at(buffer, length, offset);
  }

 private:
  platform::SharedReadFile file_;
};

// The opener that the program uses: a SourceFile on the real file system.
std::unique_ptr<HistoryFile> open_source_file(const std::string& path);

}  // namespace quendrel
