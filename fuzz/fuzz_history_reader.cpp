// The history readers over an in-memory file. The first byte picks the format and the size of
// the reads the file hands out; the rest is the file. Besides surviving any bytes, a read
// must agree with itself: read again with the anchor its own records give, the same file has
// nothing new.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sync/fake_history_file.h"
#include "sync/history_reader.h"

using namespace quendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto format = static_cast<HistoryFormat>(data[0] % 5);
  const std::int64_t max_read = (data[0] / 3) % 5 == 0 ? -1 : (data[0] / 3) % 5 * 977;
  const std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::atomic<bool> cancel{false};

  testing::FakeHistoryFile file(contents, nullptr);
  file.max_per_read = max_read;
  const ReadResult all = read_new_records(file, format, {}, cancel);
  if (!all.complete || all.anchor_matched) std::abort();
  for (const HistoryRecord& r : all.records) {
    // Only plain lines never give a command holding a line end.
    const bool multi_line = format != HistoryFormat::Plain;
    if (r.cmd.empty() || (!multi_line && r.cmd.find('\n') != std::string::npos)) std::abort();
    if (r.cmd_hash != command_hash(r.ts, r.cmd)) std::abort();
  }

  std::vector<std::int64_t> anchor;  // newest first, as the store keeps it
  for (auto it = all.records.rbegin(); it != all.records.rend() && anchor.size() < ANCHOR_SIZE;
       ++it) {
    anchor.push_back(it->cmd_hash);
  }
  testing::FakeHistoryFile again(contents, nullptr);
  const ReadResult next = read_new_records(again, format, anchor, cancel);
  // With every record already offered, the anchor is met at once: nothing is new.
  if (!anchor.empty() && (!next.anchor_matched || !next.records.empty())) std::abort();
  return 0;
}
