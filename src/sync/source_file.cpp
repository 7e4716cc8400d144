/*
 * Implements the file-layer helpers: whole-length reads over short ones, the real opener, the
 * system clock and the check for files still being appended to.
 */
#include "sync/source_file.h"

#include <chrono>

namespace quendrel {

bool read_exactly(HistoryFile& file, char* buffer, std::int64_t length, std::int64_t offset) {
  std::int64_t got = 0;
  while (got < length) {
    const std::int64_t n = file.read_at(buffer + got, length - got, offset + got);
    // A zero count means the file ended short of `length`; a short positive count loops on from
    // where it stopped.
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

std::unique_ptr<HistoryFile> open_source_file(const std::string& path) {
  auto file = std::make_unique<SourceFile>();
  if (!file->open(path)) return nullptr;
  return file;
}

std::int64_t system_wall_clock() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

bool may_still_be_written(const HistoryFile& file, std::int64_t now_ns) {
  const std::optional<std::int64_t> written = file.modified_ns();
  if (!written) return false;
  // Apart by less than the settling time, either way; computed without overflow.
  const std::int64_t low = now_ns - SETTLE_TIME_NS;
  const std::int64_t high = now_ns + SETTLE_TIME_NS;
  // The bounds are strict: with now at 100 s, a write at 95 s or 105 s is settled, but one at 96 s
  // is not.
  return *written > low && *written < high;
}

}  // namespace quendrel
