#include "sync/history_reader.h"

#include <algorithm>
#include <string>

#include "sync/history_format.h"

namespace quendrel {
namespace {

// Gathers the lines of a file, met from the last towards the first, into entries by the
// format's rules, turns them into records and stops at the anchor. An entry is complete once
// its first line is known to start it, which may take the line above it.
class EntryCollector {
 public:
  // `may_grow`: the file's last entry is dropped when the format says it goes on below.
  EntryCollector(const HistoryEntryFormat& format, const std::vector<std::int64_t>& anchor,
                 bool may_grow)
      : format_(format), anchor_(anchor), check_bottom_(may_grow) {}

  bool anchor_matched() const { return anchor_matched_; }

  void line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (anchor_matched_ || (text.empty() && !format_.keeps_empty_lines())) return;
    if (check_bottom_) {
      // The file's last line: a writer still at work may put more of its entry below.
      check_bottom_ = false;
      drop_next_entry_ = format_.may_continue_below(text);
    }
    if (undecided_) {
      // The line above is here: it decides whether the held entry started.
      undecided_ = false;
      if (format_.starts_entry_below(text, pending_top())) finish_entry();
      if (anchor_matched_) return;
    }
    const EntryStart start = format_.starts_entry(text);
    if (start == EntryStart::Yes && held_ == 0) {
      // A whole entry on one line, the common case: parsed where it lies, without a copy.
      lines_.assign(1, text);
      parse_lines();
      return;
    }
    hold(text);
    switch (start) {
      case EntryStart::Yes:
        finish_entry();
        break;
      case EntryStart::No:
        break;
      case EntryStart::DependsOnLineAbove:
        undecided_ = true;
        break;
    }
  }

  // The file's start was reached: whatever is held is an entry.
  void flush() {
    if (anchor_matched_ || held_ == 0) return;
    finish_entry();
  }

  std::vector<HistoryRecord> take_in_file_order() {
    std::reverse(records_.begin(), records_.end());
    return std::move(records_);
  }

 private:
  // Held lines are copies: the chunk they came from is overwritten by the next read.
  void hold(std::string_view text) {
    if (held_ == pending_.size()) pending_.emplace_back();
    pending_[held_++].assign(text);
  }

  std::string_view pending_top() const { return pending_[held_ - 1]; }

  void finish_entry() {
    lines_.clear();
    for (std::size_t i = held_; i-- > 0;) lines_.emplace_back(pending_[i]);
    held_ = 0;
    undecided_ = false;
    parse_lines();
  }

  void parse_lines() {
    std::int64_t ts = 0;
    const bool parsed = format_.parse_entry(lines_, ts, cmd_);
    if (drop_next_entry_) {
      drop_next_entry_ = false;  // left for a later read, which sees it whole
      return;
    }
    if (parsed) emit(ts, cmd_);
  }

  void emit(std::int64_t ts, std::string_view cmd) {
    if (cmd.empty()) return;
    records_.push_back(make_record(ts, cmd));
    // Collected newest first, so the last k records are the k oldest met so far; they are
    // the anchor when they equal it hash for hash (both newest first).
    const std::size_t k = anchor_.size();
    const std::size_t n = records_.size();
    if (k == 0 || n < k) return;
    for (std::size_t j = 0; j < k; ++j) {
      if (anchor_[j] != records_[n - k + j].cmd_hash) return;
    }
    records_.resize(n - k);
    anchor_matched_ = true;
  }

  const HistoryEntryFormat& format_;
  const std::vector<std::int64_t>& anchor_;
  std::vector<HistoryRecord> records_;  // newest first
  std::vector<std::string> pending_;    // lines of the entry being gathered, bottom first
  std::size_t held_ = 0;                // how many of pending_ are in use
  bool undecided_ = false;              // the top held line waits for the line above it
  std::vector<std::string_view> lines_;  // the entry handed to the format, top first
  std::string cmd_;
  bool anchor_matched_ = false;
  bool check_bottom_;             // the next line is the file's last one
  bool drop_next_entry_ = false;  // the entry being gathered is the cut-short last one
};

// The start of a line whose end was read in later chunks, kept as pieces (last piece first)
// so that a very long line costs one copy, not one per chunk.
class Carry {
 public:
  bool empty() const { return pieces_.empty(); }
  void prepend(std::string_view piece) {
    if (!piece.empty()) pieces_.emplace_back(piece);
  }
  // `head` followed by the carried bytes; empties the carry.
  std::string_view join(std::string_view head) {
    joined_.assign(head);
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) joined_ += *it;
    pieces_.clear();
    return joined_;
  }

 private:
  std::vector<std::string> pieces_;
  std::string joined_;
};

}  // namespace

ReadResult read_new_records(HistoryFile& file, HistoryFormat format,
                            const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel, FileEnd file_end) {
  ReadResult result;
  const HistoryEntryFormat* entry_format = &history_entry_format(format);
  std::string chunk(static_cast<std::size_t>(READ_CHUNK_SIZE), '\0');
  std::int64_t offset = file.size();

  // A few bytes at the start, read once per pass, say how the whole file is read.
  if (const std::size_t wanted = entry_format->file_start_size(); wanted > 0 && offset > 0) {
    const std::int64_t length = std::min<std::int64_t>(offset, static_cast<std::int64_t>(wanted));
    if (cancel.load() || !read_exactly(file, chunk.data(), length, 0)) {
      result.complete = false;
      return result;
    }
    entry_format = &entry_format->for_file_start(
        std::string_view(chunk.data(), static_cast<std::size_t>(length)));
  }

  const bool may_grow = file_end == FileEnd::MayGrow;
  EntryCollector lines(*entry_format, anchor, may_grow);
  Carry carry;
  // The text after the final LF is no line when it is empty, nor while the writer may still
  // be adding to it: it is read once it has its line end or the file has settled.
  bool at_file_end = true;
  while (offset > 0 && !lines.anchor_matched()) {
    if (cancel.load()) {
      result.complete = false;
      break;
    }
    const std::int64_t length = std::min(offset, READ_CHUNK_SIZE);
    // A short read means the file shrank under us: the bytes would not line up with the
    // carry, so it counts as a failure.
    if (!read_exactly(file, chunk.data(), length, offset - length)) {
      result.complete = false;
      break;
    }
    offset -= length;

    const std::string_view text(chunk.data(), static_cast<std::size_t>(length));
    std::size_t end = text.size();  // end of the line being scanned, exclusive
    auto line_to = [&](std::size_t begin) {
      // Only the bottom line of a chunk continues into the carry.
      const std::string_view own = text.substr(begin, end - begin);
      return end == text.size() && !carry.empty() ? carry.join(own) : own;
    };
    auto take_line = [&](std::size_t begin) {
      const std::string_view line = line_to(begin);
      if (!at_file_end || (!line.empty() && !may_grow)) lines.line(line);
      at_file_end = false;
    };
    for (std::size_t i = text.size(); i-- > 0 && !lines.anchor_matched();) {
      if (text[i] != '\n') continue;
      take_line(i + 1);
      end = i;
    }
    if (lines.anchor_matched()) break;
    if (offset == 0) {
      take_line(0);
    } else if (end == text.size()) {
      carry.prepend(text);  // no LF in this chunk: the whole chunk is the middle of a line
    } else {
      carry.prepend(text.substr(0, end));
    }
  }

  // The topmost held entry counts only when the file's start was truly reached: after a
  // failed read its first lines (a bash timestamp, a continued line) may lie in the unread
  // part, and the next complete read will store it whole.
  if (result.complete && !lines.anchor_matched()) lines.flush();
  result.anchor_matched = lines.anchor_matched();
  result.records = lines.take_in_file_order();
  return result;
}

ReadResult read_new_records(const SourceSpec& source, const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel,
                            const HistoryFileOpener& open_file, const WallClock& clock) {
  std::unique_ptr<HistoryFile> file = open_file(source.path);
  if (!file || file->size() <= 0) return {};
  const FileEnd end = may_still_be_written(*file, clock()) ? FileEnd::MayGrow : FileEnd::Settled;
  return read_new_records(*file, source.format, anchor, cancel, end);
}

}  // namespace quendrel
