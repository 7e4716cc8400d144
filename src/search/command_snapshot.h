// An in-memory copy of the history's distinct command texts, newest first, so that a search
// scans a few tens of megabytes with a byte search instead of asking SQLite to read, group and sort
// every row on each keystroke. It holds, per distinct text: the greatest row id, the greatest
// timestamp, the ASCII-lower-cased text and the ids of all its rows. Sources and the original
// bytes of the results are read back from the database by id.
//
// Not thread-safe: one thread builds it, then one thread at a time catches it up and searches.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/byte_scan.h"
#include "search/grown_array.h"
#include "search/row_contexts.h"
#include "store/connection.h"

namespace quendrel {

class CommandSnapshot {
 public:
  // One distinct command text. Offsets are 32-bit: a copy whose texts pass 4 GiB is not
  // made (catch_up fails and SQLite answers); with the greatest id read from the row chain
  // and the flags beside the size, an entry takes 24 bytes.
  struct Entry {
    std::int64_t max_ts = 0;
    std::uint32_t text_offset = 0;                // lower-cased text in text_
    std::uint32_t original_offset = NO_ORIGINAL;  // in originals_, when it differs from the text
    std::uint32_t newest_row = NONE;  // head of this text's row chain, newest first
    std::uint32_t text_size : 30 = 0;  // SQLite's own limit on a text is below 2^30 bytes
    std::uint32_t has_nul : 1 = 0;     // LIKE looks only at the bytes before the first NUL
    std::uint32_t fresh : 1 = 0;       // changed since the last compaction
  };
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  static constexpr std::uint32_t NO_ORIGINAL = 0xFFFFFFFFu;
  static constexpr std::size_t MAX_TEXT_SIZE = (std::size_t{1} << 30) - 1;

  // `min_compact_fresh`: fresh entries below which no compaction happens (tests lower it to
  // exercise the compacted part on small histories).
  explicit CommandSnapshot(std::size_t min_compact_fresh = DEFAULT_MIN_COMPACT_FRESH)
      : min_compact_fresh_(min_compact_fresh) {}

  // Fresh entries below which the copy is not laid out again: searched one by one they cost
  // more per entry than the single pass over the compacted part, but not enough to matter.
  static constexpr std::size_t DEFAULT_MIN_COMPACT_FRESH = 4096;

  // Reads the rows above the newest id held (every row the first time), in id order. False
  // when the statement cannot run, a step fails, or `cancel` turns true; the rows read until
  // then are kept and the next call goes on after them, but a search must not trust the copy
  // in between.
  bool catch_up(Connection& db, const std::atomic<bool>* cancel = nullptr);

  // Builds the copy of an empty snapshot from every row, newest first, so that the texts are
  // laid out in search order as they come: no second copy of them is ever made (catch_up
  // lays out again once the fresh entries pass a sixteenth). False when the statement cannot
  // run, a step fails or `cancel` turns true; the snapshot must then be dropped.
  bool build(Connection& db, const std::atomic<bool>* cancel = nullptr);

  std::int64_t newest_id() const { return newest_id_; }
  // Moves on whenever rows are added or the copy is laid out again: what was learnt about
  // positions (below) holds only as long as it stays the same.
  std::uint64_t version() const { return version_; }
  std::size_t size() const { return entries_.size(); }
  const Entry& entry(std::uint32_t index) const { return entries_[index]; }
  // The greatest row id of the entry: its newest row's, as rows come in id order.
  std::int64_t max_id(const Entry& e) const { return row_id(rows_[e.newest_row]); }
  std::string_view text(const Entry& e) const {
    return std::string_view(text_.data() + e.text_offset, e.text_size);
  }

  // Whether the entry's text is exactly `cmd`, byte for byte.
  bool same_original(const Entry& e, std::string_view cmd) const;
  // The entry's text as stored (not lower-cased).
  std::string_view original(const Entry& e) const;

  // Every entry has a position in newest-first order: the fresh entries first, then the
  // compacted part, where an entry that has become fresh leaves a hole (index NONE).
  std::size_t position_count() const { return fresh_.size() + main_order_.size(); }
  std::uint32_t index_at(std::size_t position) const {
    return position < fresh_.size() ? fresh_[position] : main_order_[position - fresh_.size()];
  }
  // The lower-cased text at a position that holds an entry, and the summary of its bytes
  // (byte_bits(), with CAPITALS_BIT when the text as stored holds capitals).
  std::string_view text_at(std::size_t position) const;
  std::uint64_t bits_at(std::size_t position) const {
    return position < fresh_.size() ? fresh_bits_[position] : main_bits_[position - fresh_.size()];
  }

  // Where the bytes of the lower-cased texts end: every text that text_at() and
  // for_each_position() give lies in memory that can be read up to here.
  const char* texts_end() const { return text_.data() + text_.size(); }

  // Visits, in position order from `from`, the positions whose byte summary holds all of
  // `bits`, as visit(position, index, lower-cased text), until `visit` returns false or
  // position `to` is reached.
  template <typename Visit>
  void for_each_position(std::size_t from, std::size_t to, std::uint64_t bits, Visit&& visit) const;

  // Visits entries newest first (by greatest row id) until `visit` returns false.
  template <typename Visit>
  void for_each_newest(Visit&& visit) const;

  // Visits, newest first, the entries whose text holds `needle` (already lower-cased, not
  // empty) within like_text(e) (the bytes before a NUL) when `like` is true, anywhere otherwise,
  // until `visit` returns false.
  template <typename Visit>
  void for_each_containing(std::string_view needle, bool like, Visit&& visit) const;

  // The ids of an entry's rows, newest first, until `visit` returns false.
  template <typename Visit>
  void for_each_row_id(const Entry& e, Visit&& visit) const;

  // Where and how each row ran (row_contexts.h), rows named by their index in the copy.
  const RowContexts& contexts() const { return contexts_; }
  std::size_t row_count() const { return rows_.size(); }
  std::int64_t id_of_row(std::uint32_t row) const { return row_id(rows_[row]); }
  // Row indices, newest row first, until `visit` returns false.
  template <typename Visit>
  void for_each_row_newest(Visit&& visit) const;
  // The row indices of an entry, newest first, until `visit` returns false.
  template <typename Visit>
  void for_each_row_of(const Entry& e, Visit&& visit) const;
  // The entry's text as the byte search sees it: lower-cased; when `like`, only the bytes
  // before its first NUL.
  std::string_view scan_text(const Entry& e, bool like) const { return like ? like_text(e) : text(e); }

  // Bytes of memory held, roughly.
  std::size_t memory_bytes() const;

 private:
  // Entries in fixed chunks: a growing vector would hold its old and new blocks at once,
  // half again the whole table at the moment it peaks.
  class Entries {
   public:
    std::size_t size() const { return size_; }
    Entry& operator[](std::size_t i) { return chunks_[i >> CHUNK_BITS][i & (CHUNK - 1)]; }
    const Entry& operator[](std::size_t i) const { return chunks_[i >> CHUNK_BITS][i & (CHUNK - 1)]; }
    void push_back(const Entry& e);
    std::size_t capacity() const { return chunks_.size() * CHUNK; }

   private:
    static constexpr std::size_t CHUNK_BITS = 14;
    static constexpr std::size_t CHUNK = std::size_t{1} << CHUNK_BITS;
    std::vector<std::unique_ptr<Entry[]>> chunks_;
    std::size_t size_ = 0;
  };

  // One row of a text: its id as an offset from id_base_ (row ids of one history lie close
  // together, and 4 bytes a row instead of 8 is 4 MB at a million rows) and the text's next
  // older row, or NONE.
  struct Row {
    std::uint32_t id = 0;
    std::uint32_t next = NONE;
  };
  std::int64_t row_id(const Row& row) const {
    return static_cast<std::int64_t>(id_base_ + row.id - ROW_ID_BIAS);
  }
  bool push_row(std::int64_t id, std::uint32_t next);

  bool add_row(std::int64_t id, std::int64_t ts, std::string_view cmd, const RowContexts::Ids& ids);
  bool add_context(std::uint32_t row, std::uint32_t entry, const RowContexts::Ids& ids, RowContexts::Arrival arrival);
  std::uint32_t new_entry(std::uint64_t hash, std::int64_t ts, std::string_view cmd);
  // The bytes of the text that LIKE looks at: those before its first NUL.
  std::string_view like_text(const Entry& e) const {
    const std::string_view t = text(e);
    return e.has_nul ? t.substr(0, t.find('\0')) : t;
  }
  std::uint32_t find(std::uint64_t hash, std::string_view cmd) const;
  // What bits_at() gives for the entry.
  std::uint64_t summary_of(std::uint32_t index) const;
  void insert_slot(std::uint64_t hash, std::uint32_t index);
  void grow_slots();
  void settle();
  void compact();
  void scan_main(std::string_view needle, bool like, const void* visit_context,
                 bool (*visit)(const void*, std::uint32_t)) const;

  // Past these the copy is not made (SQLite answers): offsets and indices are 32-bit, and
  // the arrays reserve address space for their greatest size.
  static constexpr std::size_t MAX_TEXT_BYTES = 0xFFFFFFFEu;
  static constexpr std::size_t MAX_ROWS = std::size_t{1} << 30;
  static constexpr std::size_t MAX_ENTRIES = std::size_t{1} << 30;
  // Row ids are kept as id - id_base_ + ROW_ID_BIAS in 32 bits, so that rows older and newer
  // than the first one read both fit; a row out of that range fails the copy.
  static constexpr std::uint64_t ROW_ID_BIAS = std::uint64_t{1} << 31;

  std::size_t min_compact_fresh_;
  Entries entries_;
  // Lower-cased texts, each followed by LF; the compacted part first.
  GrownArray<char> text_{MAX_TEXT_BYTES};
  GrownArray<char> originals_{MAX_TEXT_BYTES};  // original bytes of texts with upper-case letters
  GrownArray<Row> rows_{MAX_ROWS};
  // build() reads rows newest first and catch_up() oldest first, after them: rows_[0,
  // built_rows_) run from the newest down, the rest from the oldest up.
  std::size_t built_rows_ = 0;
  RowContexts contexts_;  // one per row, in step with rows_
  bool broken_ = false;   // rows_ and contexts_ fell out of step: no more catching up
  std::uint64_t id_base_ = 0;
  bool have_id_base_ = false;
  // Open addressing over entry indices (NONE when empty), a power of two in size, at most
  // 3/4 full: 4 bytes a slot instead of a node per text.
  std::vector<std::uint32_t> slots_;

  // The compacted part: entries in newest-first order with their texts laid out in that
  // order in text_[0, main_end_), so that one pass of the byte search finds matches newest
  // first. An entry that became fresh since is NONE in main_order_ (it is listed in fresh_).
  GrownArray<std::uint32_t> main_order_{MAX_ENTRIES};
  GrownArray<std::uint32_t> main_offsets_{MAX_ENTRIES};
  GrownArray<std::uint64_t> main_bits_{MAX_ENTRIES};  // summary_of() each text
  std::size_t main_end_ = 0;
  std::size_t byte_counts_[256] = {};
  // Entries added or changed since the compaction, newest first; they outrank every
  // unchanged entry of the compacted part, since row ids only grow.
  std::vector<std::uint32_t> fresh_;
  std::vector<std::uint64_t> fresh_bits_;  // summary_of() each, in the same order
  std::int64_t newest_id_ = 0;
  std::uint64_t version_ = 0;
};

template <typename Visit>
void CommandSnapshot::for_each_newest(Visit&& visit) const {
  for (std::uint32_t index : fresh_) {
    if (!visit(index)) return;
  }
  for (std::uint32_t index : main_order_) {
    if (index == NONE) continue;  // listed above, by its new position
    if (!visit(index)) return;
  }
}

template <typename Visit>
void CommandSnapshot::for_each_position(std::size_t from, std::size_t to, std::uint64_t bits,
                                        Visit&& visit) const {
  to = std::min(to, position_count());
  std::size_t position = from;
  for (; position < std::min(to, fresh_.size()); ++position) {
    if ((fresh_bits_[position] & bits) != bits) continue;
    const std::uint32_t index = fresh_[position];
    if (!visit(position, index, text(entries_[index]))) return;
  }
  // The compacted part without looking at its entries until a text's summary fits: its
  // arrays are read in order.
  const std::size_t base = fresh_.size();
  const std::uint64_t* main_bits = main_bits_.data();
  for (; position < to; ++position) {
    const std::size_t pos = position - base;
    if ((main_bits[pos] & bits) != bits) continue;
    const std::uint32_t index = main_order_[pos];
    if (index == NONE) continue;
    const std::size_t begin = main_offsets_[pos];
    const std::size_t end = pos + 1 < main_offsets_.size() ? main_offsets_[pos + 1] : main_end_;
    if (!visit(position, index, std::string_view(text_.data() + begin, end - begin - 1))) return;
  }
}

template <typename Visit>
void CommandSnapshot::for_each_containing(std::string_view needle, bool like,
                                          Visit&& visit) const {
  for (std::uint32_t index : fresh_) {
    const Entry& e = entries_[index];
    const std::string_view hay = like ? like_text(e) : text(e);
    if (find_bytes(hay, needle) != std::string_view::npos && !visit(index)) return;
  }
  scan_main(needle, like, &visit, [](const void* context, std::uint32_t index) {
    return (*static_cast<Visit*>(const_cast<void*>(context)))(index);
  });
}

template <typename Visit>
void CommandSnapshot::for_each_row_newest(Visit&& visit) const {
  for (std::size_t row = rows_.size(); row > built_rows_; --row) {
    if (!visit(static_cast<std::uint32_t>(row - 1))) return;
  }
  for (std::size_t row = 0; row < built_rows_; ++row) {
    if (!visit(static_cast<std::uint32_t>(row))) return;
  }
}

template <typename Visit>
void CommandSnapshot::for_each_row_of(const Entry& e, Visit&& visit) const {
  for (std::uint32_t row = e.newest_row; row != NONE; row = rows_[row].next) {
    if (!visit(row)) return;
  }
}

template <typename Visit>
void CommandSnapshot::for_each_row_id(const Entry& e, Visit&& visit) const {
  for (std::uint32_t row = e.newest_row; row != NONE; row = rows_[row].next) {
    if (!visit(row_id(rows_[row]))) return;
  }
}

}  // namespace quendrel
