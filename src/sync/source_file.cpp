#include "sync/source_file.h"

namespace quendrel {

std::unique_ptr<HistoryFile> open_source_file(const std::string& path) {
  auto file = std::make_unique<SourceFile>();
  if (!file->open(path)) return nullptr;
  return file;
}

}  // namespace quendrel
