/*
 * Builds batches of index rows from command text. add() splits each command, lower-cases and cuts
 * each token, and interns its text in an open-addressing table so each distinct token is stored
 * once in an arena. sort() orders the distinct tokens, and place() counting-sorts the rows by
 * token rank once history ids are known, leaving the layout that Cursor walks in key order. The
 * calls run add, then sort, then place; clear() returns the batch to empty. BatchTokenizer runs
 * add and sort on a second thread and hands batches to next() one at a time through a mutex and
 * two condition variables.
 */
#include "store/token_rows.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "store/history_record.h"

namespace quendrel {

namespace {

// The offset basis and prime of 32-bit FNV-1a, which add() applies byte by byte (xor, then
// multiply) to the lower-cased prefix.
constexpr std::uint32_t FNV_OFFSET = 0x811c9dc5U;
constexpr std::uint32_t FNV_PRIME = 0x01000193U;

}  // namespace

std::vector<std::string> indexed_tokens(std::string_view cmd) {
  std::vector<std::string> tokens;
  for_each_token(cmd, [&tokens](std::string_view token) {
    std::string kept(token.substr(0, MAX_INDEXED_TOKEN));
    for (char& c : kept) c = lower_ascii(c);
    tokens.push_back(std::move(kept));
  });
  // Sorting then unique leaves each key once: "Git git" yields a single "git", as do two long
  // tokens that differ only past the kept prefix.
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

void TokenRows::add(std::uint32_t command, std::string_view cmd) {
  // The command's first row is recorded before its tokens, so place() finds its range as up to the
  // next command's first_row; a command with no tokens gets an empty range.
  commands_.push_back({row_tokens_.size(), command});
  for_each_token(cmd, [this](std::string_view token) {
    // Lower-cased and hashed as the kept prefix is copied.
    char kept[MAX_INDEXED_TOKEN];
    const std::size_t size = std::min(token.size(), MAX_INDEXED_TOKEN);
    std::uint32_t hash = FNV_OFFSET;
    for (std::size_t i = 0; i < size; ++i) {
      kept[i] = lower_ascii(token[i]);
      hash = (hash ^ static_cast<unsigned char>(kept[i])) * FNV_PRIME;
    }
    row_tokens_.push_back(intern(std::string_view(kept, size), hash));
  });
}

std::uint32_t TokenRows::intern(std::string_view token, std::uint32_t hash) {
  // Keeps the table at most half full. The first call grows the empty table to 1024 slots, and a
  // 1024-slot table grows when the 513th text arrives, so a free slot always ends the probe loop.
  if ((texts_.size() + 1) * 2 > table_.size()) grow_table();
  const std::size_t mask = table_.size() - 1;
  // Linear probing from the hash's low bits; the mask works because the size is always a power of
  // two.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = table_[slot];
    // A free slot means the text is new: it goes to the end of the arena and is stored as number +
    // 1, since 0 marks a free slot.
    if (entry == 0) {
      const auto number = static_cast<std::uint32_t>(texts_.size());
      texts_.push_back({static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(token.size())});
      hashes_.push_back(hash);
      arena_.append(token);
      table_[slot] = number + 1;
      return number;
    }
    // The stored hash is compared first, so most collisions skip the text comparison.
    if (hashes_[entry - 1] == hash && text(entry - 1) == token) return entry - 1;
  }
}

void TokenRows::grow_table() {
  // Doubles the size and stays a power of two. Entries are rehashed from hashes_ alone, with no
  // text comparisons, since every stored text is already distinct.
  std::vector<std::uint32_t> table(std::max<std::size_t>(table_.size() * 2, 1024), 0);
  const std::size_t mask = table.size() - 1;
  for (std::uint32_t number = 0; number < texts_.size(); ++number) {
    std::size_t slot = hashes_[number] & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = number + 1;
  }
  table_.swap(table);
}

void TokenRows::sort() {
  if (sorted_) return;
  sorted_ = true;
  // The lookup table is not needed any more; its memory goes before the sorted copy comes.
  std::vector<std::uint32_t>().swap(table_);
  std::vector<std::uint32_t>().swap(hashes_);
  // by_text_ starts as 0..n-1 and is then ordered by text, so by_text_[rank] is the token number
  // at that rank.
  by_text_.resize(texts_.size());
  for (std::uint32_t t = 0; t < by_text_.size(); ++t) by_text_[t] = t;
  // Byte order, shorter first on a tie: how SQLite's BINARY collation orders the keys.
  std::sort(by_text_.begin(), by_text_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
}

// Example: ranks "a", "b", "c" with 2, 0 and 3 kept rows give starts 0, 2, 2 in next and ends_ 2,
// 2, 5. Cursor skips "b" because its end does not pass any row.
void TokenRows::place(const std::vector<std::optional<std::int64_t>>& ids) {
  sort();
  // A counting sort of the kept rows by the rank of their token; within a token the rows
  // keep their arrival order, which is command order (so id order) and then position.
  auto last_row = [this](std::size_t c) {
    // The last command's rows end at the end of row_tokens_.
    return c + 1 < commands_.size() ? commands_[c + 1].first_row : row_tokens_.size();
  };
  auto id_of = [&](std::size_t c) {
    // A command number beyond the end of ids counts as having no id, so its rows are left out.
    return commands_[c].number < ids.size() ? ids[commands_[c].number] : std::nullopt;
  };
  std::vector<std::size_t> next(texts_.size(), 0);
  for (std::size_t c = 0; c < commands_.size(); ++c) {
    // Rows without an id are never counted, so a token whose rows are all left out gets an empty
    // range.
    if (!id_of(c)) continue;
    for (std::size_t row = commands_[c].first_row; row < last_row(c); ++row) ++next[row_tokens_[row]];
  }
  ends_.resize(by_text_.size());
  std::size_t total = 0;
  for (std::size_t rank = 0; rank < by_text_.size(); ++rank) {
    const std::size_t count = next[by_text_[rank]];
    next[by_text_[rank]] = total;
    total += count;
    ends_[rank] = total;
  }
  placed_ids_.resize(total);
  placed_positions_.resize(total);
  for (std::size_t c = 0; c < commands_.size(); ++c) {
    const std::optional<std::int64_t> id = id_of(c);
    if (!id) continue;
    const std::size_t first = commands_[c].first_row;
    for (std::size_t row = first; row < last_row(c); ++row) {
      // The post-increment fills each token's slots in arrival order, which keeps the sort stable.
      const std::size_t slot = next[row_tokens_[row]]++;
      placed_ids_[slot] = *id;
      placed_positions_[slot] = static_cast<std::uint32_t>(row - first);
    }
  }
  // Only the arrival-order arrays are freed. The arena, texts_ and by_text_ stay because Cursor
  // reads them, and rows() reads 0 from here on.
  std::vector<std::uint32_t>().swap(row_tokens_);
  std::vector<Command>().swap(commands_);
}

void TokenRows::clear() {
  // Resetting sorted_ lets the batch take rows again: the next intern() finds the empty table and
  // grows it.
  sorted_ = false;
  std::vector<std::uint32_t>().swap(by_text_);
  std::vector<std::size_t>().swap(ends_);
  std::vector<std::int64_t>().swap(placed_ids_);
  std::vector<std::uint32_t>().swap(placed_positions_);
  std::string().swap(arena_);
  std::vector<Text>().swap(texts_);
  std::vector<std::uint32_t>().swap(hashes_);
  std::vector<std::uint32_t>().swap(table_);
  std::vector<std::uint32_t>().swap(row_tokens_);
  std::vector<Command>().swap(commands_);
}

bool BatchTokenizer::start() {
  try {
    thread_ = std::thread([this] { run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::unique_ptr<TokenRows> BatchTokenizer::next() {
  if (!thread_.joinable()) return build_next();
  std::unique_lock<std::mutex> lock(mutex_);
  // Once done_ is set, waiting_ stays null, so this and every later call returns nullptr.
  ready_.wait(lock, [this] { return waiting_ != nullptr || done_; });
  std::unique_ptr<TokenRows> batch = std::move(waiting_);
  lock.unlock();
  // Freeing the single waiting slot wakes run() to hand over the batch it built meanwhile.
  taken_.notify_one();
  return batch;
}

void BatchTokenizer::run() {
  for (;;) {
    // Built before the lock is taken, so tokenizing overlaps with the caller's use of the previous
    // batch.
    std::unique_ptr<TokenRows> batch = build_next();
    std::unique_lock<std::mutex> lock(mutex_);
    // stopping_ also ends this wait, so stop() works while a finished batch is still waiting.
    taken_.wait(lock, [this] { return waiting_ == nullptr || stopping_; });
    if (stopping_) return;
    if (!batch) {
      done_ = true;
      ready_.notify_one();
      return;
    }
    waiting_ = std::move(batch);
    ready_.notify_one();
  }
}

std::unique_ptr<TokenRows> BatchTokenizer::build_next() {
  // A batch can exceed max_rows_ by one command's rows, since full() is checked only between
  // commands.
  if (next_record_ >= records_.size()) return nullptr;
  auto batch = std::make_unique<TokenRows>(max_rows_);
  while (next_record_ < records_.size() && !batch->full() && !cancel_.load(std::memory_order_relaxed)) {
    batch->add(static_cast<std::uint32_t>(next_record_), records_[next_record_].cmd);
    ++next_record_;
  }
  // When cancel_ is set, the loop ends early and the partial batch is left unsorted; run() then
  // drops it on stopping_.
  if (!cancel_.load(std::memory_order_relaxed)) batch->sort();
  return batch;
}

void BatchTokenizer::stop() {
  if (!thread_.joinable()) return;
  // cancel_ cuts short a build in progress; stopping_ is set under the mutex so run() cannot miss
  // the wake-up.
  cancel_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  taken_.notify_one();
  thread_.join();
}

}  // namespace quendrel
