#include "sync/history_reader.h"

#include <algorithm>
#include <string>

namespace quendrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Wrapping decimal accumulation: an absurdly long digit run gives some value, never UB.
std::uint64_t add_digit(std::uint64_t value, char c) {
  return value * 10u + static_cast<std::uint64_t>(c - '0');
}

// Turns the lines of a file, met from the last towards the first, into records, and stops
// at the anchor.
class LineCollector {
 public:
  LineCollector(HistoryFormat format, const std::vector<std::int64_t>& anchor)
      : format_(format), anchor_(anchor) {}

  bool anchor_matched() const { return anchor_matched_; }

  void line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty() || anchor_matched_) return;
    switch (format_) {
      case HistoryFormat::Zsh: {
        std::int64_t ts = 0;
        std::string_view cmd;
        if (parse_zsh_extended(text, ts, cmd)) {
          emit(ts, cmd);
        } else {
          emit(0, text);
        }
        break;
      }
      case HistoryFormat::Bash:
        bash_line(text);
        break;
      case HistoryFormat::Plain:
      default:
        emit(0, text);
        break;
    }
  }

  // The topmost command line of the file has no timestamp line above it.
  void flush() {
    if (anchor_matched_ || !has_pending_) return;
    has_pending_ = false;
    emit(0, pending_);
  }

  std::vector<HistoryRecord> take_in_file_order() {
    std::reverse(records_.begin(), records_.end());
    return std::move(records_);
  }

 private:
  void bash_line(std::string_view text) {
    if (text.size() >= 2 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), is_digit)) {
      // A timestamp line belongs to the command line directly below it, if any.
      if (has_pending_) {
        std::uint64_t value = 0;
        for (char c : text.substr(1)) value = add_digit(value, c);
        has_pending_ = false;
        emit(static_cast<std::int64_t>(value), pending_);
      }
      return;
    }
    if (has_pending_) emit(0, pending_);
    pending_.assign(text);
    has_pending_ = true;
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

  const HistoryFormat format_;
  const std::vector<std::int64_t>& anchor_;
  std::vector<HistoryRecord> records_;  // newest first
  std::string pending_;                 // bash: a command line waiting for its timestamp
  bool has_pending_ = false;
  bool anchor_matched_ = false;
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

// Fills `buffer` with `length` bytes at `offset`; false unless every byte arrived.
bool read_exactly(HistoryFile& file, char* buffer, std::int64_t length, std::int64_t offset) {
  std::int64_t got = 0;
  while (got < length) {
    const std::int64_t n = file.read_at(buffer + got, length - got, offset + got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

}  // namespace

bool parse_zsh_extended(std::string_view line, std::int64_t& ts, std::string_view& cmd) {
  if (line.size() < 5 || line[0] != ':' || line[1] != ' ') return false;
  const std::size_t semicolon = line.find(';');
  if (semicolon == std::string_view::npos || semicolon < 3) return false;
  std::uint64_t value = 0;
  bool any_digit = false;
  for (std::size_t i = 2; i < semicolon; ++i) {
    const char c = line[i];
    if (c == ':') {
      if (!any_digit) return false;
      break;
    }
    if (!is_digit(c)) return false;
    value = add_digit(value, c);
    any_digit = true;
  }
  ts = static_cast<std::int64_t>(value);
  cmd = line.substr(semicolon + 1);
  return true;
}

ReadResult read_new_records(HistoryFile& file, HistoryFormat format,
                            const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel) {
  ReadResult result;
  LineCollector lines(format, anchor);
  Carry carry;
  std::string chunk(static_cast<std::size_t>(READ_CHUNK_SIZE), '\0');

  std::int64_t offset = file.size();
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
    for (std::size_t i = text.size(); i-- > 0 && !lines.anchor_matched();) {
      if (text[i] != '\n') continue;
      const std::string_view line = line_to(i + 1);
      if (!line.empty()) lines.line(line);
      end = i;
    }
    if (lines.anchor_matched()) break;
    if (offset == 0) {
      const std::string_view first = line_to(0);
      if (!first.empty()) lines.line(first);
    } else if (end == text.size()) {
      carry.prepend(text);  // no LF in this chunk: the whole chunk is the middle of a line
    } else {
      carry.prepend(text.substr(0, end));
    }
  }

  // The topmost pending bash command gets timestamp 0 only when the file's start was truly
  // reached: after a failed read its timestamp line may lie in the unread part, and the next
  // complete read will store it with its real timestamp.
  if (result.complete && !lines.anchor_matched()) lines.flush();
  result.anchor_matched = lines.anchor_matched();
  result.records = lines.take_in_file_order();
  return result;
}

ReadResult read_new_records(const SourceSpec& source, const std::vector<std::int64_t>& anchor,
                            const std::atomic<bool>& cancel,
                            const HistoryFileOpener& open_file) {
  std::unique_ptr<HistoryFile> file = open_file(source.path);
  if (!file || file->size() <= 0) return {};
  return read_new_records(*file, source.format, anchor, cancel);
}

}  // namespace quendrel
