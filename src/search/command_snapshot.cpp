#include "search/command_snapshot.h"

#include <algorithm>

#include "search/byte_scan.h"
#include "search/fuzzy_match.h"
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

}  // namespace

void CommandSnapshot::Entries::push_back(const Entry& e) {
  if (size_ == chunks_.size() * CHUNK) chunks_.push_back(std::make_unique<Entry[]>(CHUNK));
  (*this)[size_++] = e;
}

std::string_view CommandSnapshot::text_at(std::size_t position) const {
  if (position < fresh_.size()) return text(entries_[fresh_[position]]);
  const std::size_t pos = position - fresh_.size();
  const std::size_t end = pos + 1 < main_offsets_.size() ? main_offsets_[pos + 1] : main_end_;
  return std::string_view(text_.data() + main_offsets_[pos], end - main_offsets_[pos] - 1);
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
  const std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_ = {};  // the old table is rebuilt from the entries: no need to hold it meanwhile
  slots_.assign(size, NONE);
  for (std::size_t index = 0; index < entries_.size(); ++index) {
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
    char* lower = text_.extend(cmd.size() + 1);
    if (lower == nullptr) return NONE;
    bool has_upper = false;
    for (char c : cmd) {
      *lower = lower_ascii(c);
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
    const std::uint64_t hash = text_hash(cmd);
    std::uint32_t index = find(hash, cmd);
    const auto row = static_cast<std::uint32_t>(rows_.size());
    if (!push_row(id, NONE)) return false;
    if (index == NONE) {
      const std::size_t offset = text_.size();
      index = new_entry(hash, ts, cmd);
      if (index == NONE || !main_order_.push_back(index) ||
          !main_offsets_.push_back(static_cast<std::uint32_t>(offset)) ||
          !main_bits_.push_back(byte_bits(text(entries_[index]))) || !tails.push_back(row)) {
        return false;
      }
      entries_[index].newest_row = row;
    } else {
      rows_[tails[index]].next = row;
      tails[index] = row;
    }
    Entry& e = entries_[index];
    e.max_ts = std::max(e.max_ts, ts);
    newest_id_ = std::max(newest_id_, id);
    if (cancel != nullptr && ++read % CANCEL_CHECK_ROWS == 0 && cancel->load()) return false;
  }
  if (step != Step::Done) return false;
  for (unsigned char c : text_) ++byte_counts_[c];
  main_end_ = text_.size();
  return true;
}

bool CommandSnapshot::add_row(std::int64_t id, std::int64_t ts, std::string_view cmd) {
  // The row first: a refused row then leaves no entry without rows behind.
  const auto row = static_cast<std::uint32_t>(rows_.size());
  if (rows_.size() >= MAX_ROWS || !push_row(id, NONE)) return false;
  const std::uint64_t hash = text_hash(cmd);
  std::uint32_t index = find(hash, cmd);
  if (index == NONE) {
    index = new_entry(hash, ts, cmd);
    if (index == NONE) return false;
  }
  newest_id_ = std::max(newest_id_, id);
  Entry& e = entries_[index];
  e.max_ts = std::max(e.max_ts, ts);
  // Rows come in id order, so each chain runs newest first.
  rows_[row].next = e.newest_row;
  e.newest_row = row;
  if (!e.fresh) {
    e.fresh = true;
    fresh_.push_back(index);
    if (e.text_offset < main_end_) {  // it leaves its place in the compacted part
      const std::size_t pos = static_cast<std::size_t>(
          std::upper_bound(main_offsets_.begin(), main_offsets_.end(), e.text_offset) - main_offsets_.begin() - 1);
      main_order_[pos] = NONE;
    }
  }
  return true;
}

bool CommandSnapshot::catch_up(Connection& db, const std::atomic<bool>* cancel) {
  Statement rows = Statement::prepare(db, "history_after");
  if (!rows || !rows.bind_int64(1, newest_id_)) return false;
  Step step = Step::Row;
  std::size_t read = 0;
  bool added = true;
  while ((step = rows.step()) == Step::Row) {
    const std::optional<std::string_view> cmd = rows.column_text(2);
    ++read;
    if (!add_row(rows.column_int64(0), rows.column_int64(1), cmd.value_or(std::string_view{}))) {
      added = false;
      break;
    }
    if (cancel != nullptr && read % CANCEL_CHECK_ROWS == 0 && cancel->load()) break;
  }
  if (read > 0) settle();
  return added && step == Step::Done && !(cancel != nullptr && cancel->load());
}

void CommandSnapshot::settle() {
  ++version_;
  std::sort(fresh_.begin(), fresh_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return max_id(entries_[a]) > max_id(entries_[b]);
  });
  if (!fresh_.empty() && fresh_.size() >= std::max(min_compact_fresh_, entries_.size() / 16)) compact();
  fresh_bits_.resize(fresh_.size());
  for (std::size_t i = 0; i < fresh_.size(); ++i) fresh_bits_[i] = byte_bits(text(entries_[fresh_[i]]));
}

void CommandSnapshot::compact() {
  // Laid out anew beside the old layout, which stays in use if memory is refused half way.
  GrownArray<std::uint32_t> order(MAX_ENTRIES);
  GrownArray<std::uint32_t> offsets(MAX_ENTRIES);
  GrownArray<std::uint64_t> bits(MAX_ENTRIES);
  GrownArray<char> text(MAX_TEXT_BYTES);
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
    if (!place(index, byte_bits(this->text(entries_[index])))) return;
  }
  for (std::size_t pos = 0; pos < main_order_.size(); ++pos) {
    if (main_order_[pos] != NONE && !place(main_order_[pos], main_bits_[pos])) return;
  }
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
  const std::size_t n = needle.size();
  if (n == 0 || main_end_ < n) return;
  // The byte search looks for the needle's two rarest bytes at their distance: a common
  // letter alone would stop it at every other byte of the text.
  const auto count = [&](std::size_t i) { return byte_counts_[static_cast<unsigned char>(needle[i])]; };
  std::size_t key = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (count(i) < count(key)) key = i;
  }
  std::size_t second = key;
  if (n >= 2) {
    second = key == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != key && count(i) < count(second)) second = i;
    }
  }
  // A byte rare enough is found faster alone: the single-byte search takes wider steps.
  const bool alone = n == 1 || count(key) * 64 < main_end_;
  const std::size_t low = alone ? key : std::min(key, second);
  const std::size_t distance = alone ? 0 : std::max(key, second) - low;
  const char* base = text_.data();
  std::size_t from = 0;  // least start of a match still to look at
  while (from + n <= main_end_) {
    const char* hit = alone ? find_byte(base + from + low, base + main_end_ - n + 1 + low, needle[low])
                            : find_pair(base + from + low, base + main_end_ - n + low, needle[low], distance,
                                        needle[low + distance]);
    if (hit == nullptr) break;
    const std::size_t start = static_cast<std::size_t>(hit - base) - low;
    if (!bytes_equal(base + start, needle.data(), n)) {
      from = start + 1;
      continue;
    }
    const std::size_t pos = static_cast<std::size_t>(
        std::upper_bound(main_offsets_.begin(), main_offsets_.end(), static_cast<std::uint32_t>(start)) -
        main_offsets_.begin() - 1);
    const std::uint32_t index = main_order_[pos];
    if (index != NONE) {  // else listed among the fresh entries
      const Entry& e = entries_[index];
      const std::size_t bound = main_offsets_[pos] + (like ? like_text(e).size() : e.text_size);
      // A match past the end of the text (or its first NUL) is none, and no later one in the
      // same text can fit either: the scan goes on at the next text in both cases.
      if (start + n <= bound && !visit(visit_context, index)) return;
    }
    from = pos + 1 < main_offsets_.size() ? main_offsets_[pos + 1] : main_end_;
  }
}

std::size_t CommandSnapshot::memory_bytes() const {
  return entries_.capacity() * sizeof(Entry) + text_.memory_bytes() + originals_.memory_bytes() +
         rows_.memory_bytes() + slots_.capacity() * sizeof(std::uint32_t) +
         main_order_.memory_bytes() + main_offsets_.memory_bytes() + main_bits_.memory_bytes() +
         fresh_.capacity() * sizeof(std::uint32_t) + fresh_bits_.capacity() * sizeof(std::uint64_t);
}

}  // namespace quendrel
