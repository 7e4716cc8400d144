/*
 * Holds an in-memory copy of the stored history: one Entry per distinct command text, found
 * through a linear-probing hash table keyed on the original bytes, with that text's rows linked
 * newest first into a chain through rows_. build reads every row once, newest first. catch_up then
 * adds the rows after newest_id_, oldest first, and marks the entries they touch fresh; settle
 * orders those entries and may compact. Lower-cased texts sit in text_, each followed by '\n', and
 * up to main_end_ they form the main layout that scan_main searches; text_at lists the fresh
 * entries ahead of it. Per-row contexts go to contexts_, and once one is refused the copy is
 * marked broken and no longer catches up.
 */
#include "search/command_snapshot.h"

#include <algorithm>
#include <optional>

#include "search/byte_scan.h"
#include "search/fuzzy_match.h"
#include "search/text_scan.h"

#include "store/history_record.h"
#include "store/statement.h"

namespace quendrel {

static_assert(sizeof(CommandSnapshot::Entry) == 24, "an entry per distinct text: keep it small");

namespace {

// Rows read between two looks at the cancel flag.
constexpr std::size_t CANCEL_CHECK_ROWS = 4096;

std::uint64_t text_hash(std::string_view cmd) {
  return static_cast<std::uint64_t>(command_hash(0, cmd));
}

// The context that follows id, ts and cmd in the copy's row statements: the ids of the
// directory, repository, session and host texts (NULL reads 0, unknown) and the exit status.
// Nothing when an id does not fit 32 bits, which fails the copy (SQLite answers then).
std::optional<RowContexts::Ids> read_context(const Statement& rows) {
  RowContexts::Ids ids;
  std::uint32_t* const fields[] = {&ids.dir, &ids.repo, &ids.session, &ids.host};
  for (int i = 0; i < 4; ++i) {
    const std::int64_t id = rows.column_int64(3 + i);
    // Negative ids and ids from 2^32 up are refused: 4294967295 still fits, 4294967296 fails.
    if (id < 0 || id > std::int64_t{0xFFFFFFFF}) return std::nullopt;
    *fields[i] = static_cast<std::uint32_t>(id);
  }
  // A NULL exit status counts as not failed, as does 0.
  const std::optional<std::int64_t> exit_status = rows.column_optional_int64(7);
  ids.failed = exit_status && *exit_status != 0;
  return ids;
}

}  // namespace

void CommandSnapshot::Entries::push_back(const Entry& e) {
  // Storage grows one chunk of CHUNK entries at a time, so entries already stored never move.
  if (size_ == chunks_.size() * CHUNK) chunks_.push_back(std::make_unique<Entry[]>(CHUNK));
  (*this)[size_++] = e;
}

std::string_view CommandSnapshot::text_at(std::size_t position) const {
  // Positions cover the fresh entries first, then the main layout: with 3 fresh entries, position
  // 5 is main slot 2.
  if (position < fresh_.size()) return text(entries_[fresh_[position]]);
  const std::size_t pos = position - fresh_.size();
  // A main text ends one byte before the next offset, or before main_end_ for the last one, which
  // drops its '\n'.
  const std::size_t end = pos + 1 < main_offsets_.size() ? main_offsets_[pos + 1] : main_end_;
  return std::string_view(text_.data() + main_offsets_[pos], end - main_offsets_[pos] - 1);
}

std::uint64_t CommandSnapshot::summary_of(std::uint32_t index) const {
  const Entry& e = entries_[index];
  // CAPITALS_BIT marks a text that had upper-case letters, which is one whose original is kept
  // apart.
  return byte_bits(text(e)) | (e.original_offset != NO_ORIGINAL ? CAPITALS_BIT : 0);
}

std::string_view CommandSnapshot::original(const Entry& e) const {
  if (e.original_offset != NO_ORIGINAL) {
    return std::string_view(originals_.data() + e.original_offset, e.text_size);
  }
  return text(e);  // stored lower-cased because it had no upper-case letter
}

bool CommandSnapshot::same_original(const Entry& e, std::string_view cmd) const {
  return cmd.size() == e.text_size && bytes_equal(original(e).data(), cmd.data(), cmd.size());
}

std::uint32_t CommandSnapshot::find(std::uint64_t hash, std::string_view cmd) const {
  if (slots_.empty()) return NONE;
  const std::size_t mask = slots_.size() - 1;
  // The probe always ends, because new_entry grows the table before it is more than three quarters
  // full.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t index = slots_[slot];
    if (index == NONE) return NONE;
    if (same_original(entries_[index], cmd)) return index;
  }
}

void CommandSnapshot::insert_slot(std::uint64_t hash, std::uint32_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != NONE) slot = (slot + 1) & mask;
  slots_[slot] = index;
}

void CommandSnapshot::grow_slots() {
  // The table starts at 1024 slots and doubles, so its size stays a power of two for the masks in
  // find and insert_slot.
  const std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_ = {};  // the old table is rebuilt from the entries: no need to hold it meanwhile
  slots_.assign(size, NONE);
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    // Hashed from the original bytes, the same ones find compares, because the stored text is
    // lower-cased.
    insert_slot(text_hash(original(entries_[index])), static_cast<std::uint32_t>(index));
  }
}

std::uint32_t CommandSnapshot::new_entry(std::uint64_t hash, std::int64_t ts, std::string_view cmd) {
  if (entries_.size() >= MAX_ENTRIES || cmd.size() > MAX_TEXT_SIZE) return NONE;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  {
    Entry e;
    e.max_ts = ts;
    e.text_offset = static_cast<std::uint32_t>(text_.size());
    e.text_size = static_cast<std::uint32_t>(cmd.size()) & MAX_TEXT_SIZE;
    e.has_nul = cmd.find('\0') != std::string_view::npos;
    // One byte more than the text, for the '\n' that ends every stored text.
    char* lower = text_.extend(cmd.size() + 1);
    if (lower == nullptr) return NONE;
    bool has_upper = false;
    for (char c : cmd) {
      *lower = lower_ascii(c);
      // Any byte that lower_ascii changes shows an upper-case letter, and only then is a second
      // copy kept in originals_.
      has_upper = has_upper || *lower != c;
      ++lower;
    }
    *lower = '\n';
    if (has_upper) {
      e.original_offset = static_cast<std::uint32_t>(originals_.size());
      char* original = originals_.extend(cmd.size());
      if (original == nullptr) return NONE;
      std::copy(cmd.begin(), cmd.end(), original);
    }
    entries_.push_back(e);
    // The table grows once it would be over three quarters full: the first entry makes 1024 slots,
    // and the 769th (3076 > 3072) doubles them to 2048.
    if ((entries_.size()) * 4 > slots_.size() * 3) {
      grow_slots();  // places the new entry too
    } else {
      insert_slot(hash, index);
    }
  }
  return index;
}

bool CommandSnapshot::push_row(std::int64_t id, std::uint32_t next) {
  if (!have_id_base_) {
    // The first row's id becomes the base, and every later id is stored as a 32-bit offset from
    // it.
    id_base_ = static_cast<std::uint64_t>(id);
    have_id_base_ = true;
  }
  // Unsigned, so that the difference wraps instead of overflowing; decoding wraps back.
  const std::uint64_t offset = static_cast<std::uint64_t>(id) - id_base_ + ROW_ID_BIAS;
  if (offset > 0xFFFFFFFFu) return false;
  return rows_.push_back(Row{static_cast<std::uint32_t>(offset), next});
}

bool CommandSnapshot::build(Connection& db, const std::atomic<bool>* cancel) {
  Statement rows = Statement::prepare(db, "history_newest_first");
  if (!rows) return false;
  // Rows come newest first: each chain grows at its tail, kept here only while building.
  GrownArray<std::uint32_t> tails(MAX_ENTRIES);
  Step step = Step::Row;
  std::size_t read = 0;
  while ((step = rows.step()) == Step::Row) {
    const std::int64_t id = rows.column_int64(0);
    const std::int64_t ts = rows.column_int64(1);
    const std::string_view cmd = rows.column_text(2).value_or(std::string_view{});
    const std::optional<RowContexts::Ids> ids = read_context(rows);
    if (!ids) return false;
    const std::uint64_t hash = text_hash(cmd);
    std::uint32_t index = find(hash, cmd);
    const auto row = static_cast<std::uint32_t>(rows_.size());
    if (!push_row(id, NONE)) return false;
    if (index == NONE) {
      // This is taken before new_entry appends, so it is where the new text starts in text_ and
      // also its main offset.
      const std::size_t offset = text_.size();
      index = new_entry(hash, ts, cmd);
      if (index == NONE || !main_order_.push_back(index) ||
          !main_offsets_.push_back(static_cast<std::uint32_t>(offset)) ||
          !main_bits_.push_back(summary_of(index)) || !tails.push_back(row)) {
        return false;
      }
      // The first row read for a text is its newest, since rows arrive newest first.
      entries_[index].newest_row = row;
    } else {
      // An older row is linked after the chain's tail, so the chain stays newest first.
      rows_[tails[index]].next = row;
      tails[index] = row;
    }
    if (!add_context(row, index, *ids, RowContexts::Arrival::NewestFirst)) return false;
    Entry& e = entries_[index];
    e.max_ts = std::max(e.max_ts, ts);
    newest_id_ = std::max(newest_id_, id);
    // The cancel flag is read only every CANCEL_CHECK_ROWS rows.
    if (cancel != nullptr && ++read % CANCEL_CHECK_ROWS == 0 && cancel->load()) return false;
  }
  // A step that ended in an error rather than Done fails the build.
  if (step != Step::Done) return false;
  for (unsigned char c : text_) ++byte_counts_[c];
  main_end_ = text_.size();
  built_rows_ = rows_.size();
  return true;
}

bool CommandSnapshot::add_context(std::uint32_t row, std::uint32_t entry, const RowContexts::Ids& ids,
                                  RowContexts::Arrival arrival) {
  // The callback is given an array and fills it, for each row before `row`, with the entry whose
  // chain holds that row, found by walking every chain.
  const bool added = contexts_.add(row, entry, ids, arrival, [&](std::uint32_t* entries) {
    std::fill(entries, entries + row, NONE);  // a row in no chain belongs to no entry
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      for_each_row_of(entries_[index], [&](std::uint32_t r) {
        if (r < row) entries[r] = static_cast<std::uint32_t>(index);
        return true;
      });
    }
  });
  // A row without its context would shift every later row's: the copy cannot go on.
  if (!added) broken_ = true;
  return added;
}

bool CommandSnapshot::add_row(std::int64_t id, std::int64_t ts, std::string_view cmd,
                              const RowContexts::Ids& ids) {
  // The row first: a refused row then leaves no entry without rows behind.
  const auto row = static_cast<std::uint32_t>(rows_.size());
  // Refused at MAX_ROWS, or when the id's offset does not fit 32 bits, before anything else
  // changes.
  if (rows_.size() >= MAX_ROWS || !push_row(id, NONE)) return false;
  const std::uint64_t hash = text_hash(cmd);
  std::uint32_t index = find(hash, cmd);
  if (index == NONE) {
    index = new_entry(hash, ts, cmd);
    if (index == NONE) {
      // The row stays, in no entry's chain; the next catch-up reads it again.
      add_context(row, NONE, RowContexts::Ids{}, RowContexts::Arrival::OldestFirst);
      return false;
    }
  }
  if (!add_context(row, index, ids, RowContexts::Arrival::OldestFirst)) return false;
  newest_id_ = std::max(newest_id_, id);
  Entry& e = entries_[index];
  e.max_ts = std::max(e.max_ts, ts);
  // Rows come in id order, so each chain runs newest first.
  rows_[row].next = e.newest_row;
  e.newest_row = row;
  // An entry joins fresh_ only once, however many rows it gets before the next settle.
  if (!e.fresh) {
    e.fresh = true;
    fresh_.push_back(index);
    if (e.text_offset < main_end_) {  // it leaves its place in the compacted part
      // main_offsets_ only rises, so the slot is the last offset not above the entry's: with
      // offsets 0, 12 and 30 and text_offset 12, upper_bound lands on index 2, which gives slot 1.
      // Its NONE makes scan_main skip that text.
      const std::size_t pos = static_cast<std::size_t>(
          std::upper_bound(main_offsets_.begin(), main_offsets_.end(), e.text_offset) - main_offsets_.begin() - 1);
      main_order_[pos] = NONE;
    }
  }
  return true;
}

bool CommandSnapshot::catch_up(Connection& db, const std::atomic<bool>* cancel) {
  if (broken_) return false;
  Statement rows = Statement::prepare(db, "history_after");
  // Only rows after the newest id already copied are read.
  if (!rows || !rows.bind_int64(1, newest_id_)) return false;
  Step step = Step::Row;
  std::size_t read = 0;
  bool added = true;
  while ((step = rows.step()) == Step::Row) {
    const std::optional<std::string_view> cmd = rows.column_text(2);
    ++read;
    const std::optional<RowContexts::Ids> ids = read_context(rows);
    if (!ids || !add_row(rows.column_int64(0), rows.column_int64(1), cmd.value_or(std::string_view{}), *ids)) {
      added = false;
      break;
    }
    if (cancel != nullptr && read % CANCEL_CHECK_ROWS == 0 && cancel->load()) break;
  }
  // Rows added before a failure or a cancel are still settled into fresh_ order.
  if (read > 0) settle();
  // True only when every row was added, the statement reached Done and no cancel was seen.
  return added && step == Step::Done && !(cancel != nullptr && cancel->load());
}

void CommandSnapshot::settle() {
  ++version_;
  std::sort(fresh_.begin(), fresh_.end(), [this](std::uint32_t a, std::uint32_t b) {
    // Newest first by max_id, so text_at lists the most recent fresh entries first.
    return max_id(entries_[a]) > max_id(entries_[b]);
  });
  // Compacts once the fresh entries reach the larger of min_compact_fresh_ and a sixteenth of all
  // entries: with 32000 entries and a smaller minimum, that is 2000.
  if (!fresh_.empty() && fresh_.size() >= std::max(min_compact_fresh_, entries_.size() / 16)) compact();
  fresh_bits_.resize(fresh_.size());
  // Also runs after a compact, when fresh_ is empty and no bits are left.
  for (std::size_t i = 0; i < fresh_.size(); ++i) fresh_bits_[i] = summary_of(fresh_[i]);
}

void CommandSnapshot::compact() {
  // Laid out anew beside the old layout, which stays in use if memory is refused half way.
  GrownArray<std::uint32_t> order(MAX_ENTRIES);
  GrownArray<std::uint32_t> offsets(MAX_ENTRIES);
  GrownArray<std::uint64_t> bits(MAX_ENTRIES);
  GrownArray<char> text(MAX_TEXT_BYTES);
  // Appends one text and its '\n', records the entry, offset and summary bits, and returns false
  // when memory is refused.
  const auto place = [&](std::uint32_t index, std::uint64_t text_bits) {
    const Entry& e = entries_[index];
    char* bytes = text.extend(e.text_size + 1);
    if (bytes == nullptr || !order.push_back(index) ||
        !offsets.push_back(static_cast<std::uint32_t>(bytes - text.data())) || !bits.push_back(text_bits)) {
      return false;
    }
    std::copy_n(text_.data() + e.text_offset, e.text_size, bytes);
    bytes[e.text_size] = '\n';
    return true;
  };
  for (std::uint32_t index : fresh_) {
    // Fresh entries go first, newest first, then the main entries still in place in their old
    // order, keeping their stored bits.
    if (!place(index, summary_of(index))) return;
  }
  for (std::size_t pos = 0; pos < main_order_.size(); ++pos) {
    if (main_order_[pos] != NONE && !place(main_order_[pos], main_bits_[pos])) return;
  }
  // Offsets change only once every text is placed; an early return above leaves all entries on the
  // old layout.
  for (std::size_t pos = 0; pos < order.size(); ++pos) {
    Entry& e = entries_[order[pos]];
    e.text_offset = offsets[pos];
    e.fresh = false;
  }
  std::fill(std::begin(byte_counts_), std::end(byte_counts_), 0);
  for (unsigned char c : text) ++byte_counts_[c];
  text_ = std::move(text);
  main_order_ = std::move(order);
  main_offsets_ = std::move(offsets);
  main_bits_ = std::move(bits);
  main_end_ = text_.size();
  fresh_.clear();
}

void CommandSnapshot::scan_main(std::string_view needle, bool like, const void* visit_context,
                                bool (*visit)(const void*, std::uint32_t)) const {
  // Only the main layout, up to main_end_, is searched; texts past it belong to fresh entries.
  const LaidOutTexts texts{text_.data(), main_end_, main_offsets_.data(), main_offsets_.size(), byte_counts_};
  // scan_texts reports each match by main position and start offset and gets back the callback's
  // answer; skipped matches answer true.
  scan_texts(texts, needle, [&](std::size_t pos, std::size_t start) {
    const std::uint32_t index = main_order_[pos];
    if (index == NONE) return true;  // listed among the fresh entries
    const Entry& e = entries_[index];
    // With `like`, the bound is like_text's size. For text "ab" at offset 0, the needle "b\nc"
    // found at 1 ends at 4, which is past the bound of 2, so it is skipped.
    const std::size_t bound = main_offsets_[pos] + (like ? like_text(e).size() : e.text_size);
    // A match past the end of the text (or its first NUL) is none.
    return start + needle.size() > bound || visit(visit_context, index);
  });
}

std::size_t CommandSnapshot::memory_bytes() const {
  // Counts reserved capacity, not only what is in use.
  return entries_.capacity() * sizeof(Entry) + text_.memory_bytes() + originals_.memory_bytes() +
         rows_.memory_bytes() + slots_.capacity() * sizeof(std::uint32_t) +
         main_order_.memory_bytes() + main_offsets_.memory_bytes() + main_bits_.memory_bytes() +
         fresh_.capacity() * sizeof(std::uint32_t) + fresh_bits_.capacity() * sizeof(std::uint64_t) +
         contexts_.memory_bytes();
}

}  // namespace quendrel
