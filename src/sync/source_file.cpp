#include "sync/source_file.h"

namespace quendrel {

bool read_exactly(HistoryFile& file, char* buffer, std::int64_t length, std::int64_t offset) {
  std::int64_t got = 0;
  while (got < length) {
    const std::int64_t n = file.read_at(buffer + got, length - got, offset + got);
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

}  // namespace quendrel
