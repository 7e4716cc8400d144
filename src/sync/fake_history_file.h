// Test double for the file layer: a history file held in memory that counts what is read
// from it, can fail at a chosen offset, can hand out short reads, and can run a hook before
// each read (to block, sleep or set a cancel flag at a chosen moment).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sync/source_file.h"

namespace quendrel::testing {

struct FileStats {
  std::atomic<std::int64_t> bytes_read{0};
  std::atomic<int> reads{0};
  std::atomic<int> opens{0};
};

class FakeHistoryFile final : public HistoryFile {
 public:
  FakeHistoryFile(std::string contents, FileStats* stats) : contents_(std::move(contents)), stats_(stats) {}

  std::int64_t fail_at = -1;        // a read touching this byte offset fails
  std::int64_t max_per_read = -1;   // cap on the bytes of one read (short reads)
  std::function<void(int read_index)> before_read;
  std::optional<std::int64_t> modified;  // the write time the file reports

  std::int64_t size() const override { return static_cast<std::int64_t>(contents_.size()); }
  std::optional<std::int64_t> modified_ns() const override { return modified; }

  std::int64_t read_at(char* buffer, std::int64_t length, std::int64_t offset) override {
    const int index = stats_ != nullptr ? stats_->reads++ : 0;
    if (before_read) before_read(index);
    if (offset < 0 || length < 0) return -1;
    const auto total = static_cast<std::int64_t>(contents_.size());
    if (offset >= total) return 0;
    std::int64_t n = std::min(length, total - offset);
    if (max_per_read > 0) n = std::min(n, max_per_read);
    if (fail_at >= offset && fail_at < offset + n) return -1;
    contents_.copy(buffer, static_cast<std::size_t>(n), static_cast<std::size_t>(offset));
    if (stats_ != nullptr) stats_->bytes_read += n;
    return n;
  }

 private:
  std::string contents_;
  FileStats* stats_;
};

}  // namespace quendrel::testing
