#include "sync/source_file.h"

#include <chrono>

namespace quendrel {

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
  return *written > low && *written < high;
}

}  // namespace quendrel
