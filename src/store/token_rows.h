// The token rows of many commands, gathered in memory and handed out in the key order of
// the token index, so that a large import writes that index from start to end instead of
// all over it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/history_record.h"

namespace quendrel {

// Longest token prefix kept in the index. The token is the index key: one 10 MB token (a
// pasted blob, a binary file read as history) would otherwise be copied out of its overflow
// pages by every later insert and lookup that passes it, and each pass would crawl. A longer
// query token still finds the command through the substring fallback.
inline constexpr std::size_t MAX_INDEXED_TOKEN = 256;

// The distinct tokens of `cmd` as the index keeps them: lower-cased and cut to
// MAX_INDEXED_TOKEN bytes. What deleting a command's token rows by their key looks for; the
// whole tokens of tokenize_command would miss the rows of long ones.
std::vector<std::string> indexed_tokens(std::string_view cmd);

class TokenRows {
 public:
  // Rows and distinct token bytes a batch gathers before full() says it must be written:
  // about 16 bytes a row, so a batch stays near 150 MB whatever the import's size.
  static constexpr std::size_t DEFAULT_MAX_ROWS = std::size_t{1} << 23;
  static constexpr std::size_t MAX_ARENA = std::size_t{256} << 20;

  explicit TokenRows(std::size_t max_rows = DEFAULT_MAX_ROWS) : max_rows_(max_rows) {}

  // One row of the index: the token, the command's history id, the token's place in it.
  struct Row {
    std::string_view token;
    std::int64_t id;
    std::uint32_t pos;
  };

  // Queues the tokens of `cmd` (as tokenize_command splits it, each cut to
  // MAX_INDEXED_TOKEN bytes) under the caller's command number `command`. Numbers must
  // increase from one call to the next.
  void add(std::uint32_t command, std::string_view cmd);

  // Rows queued.
  std::size_t rows() const { return row_tokens_.size(); }
  // True once the batch holds as much as it should before it is written.
  bool full() const { return row_tokens_.size() >= max_rows_ || arena_.size() >= MAX_ARENA; }

  // Orders the distinct tokens: the part of the sort that needs no ids, for a thread of its
  // own. No more rows may be added afterwards.
  void sort();

  // Lays the rows out in key order (token, id, position), each with ids[command] as its id;
  // the rows of commands without an id are left out. Sorts first if needed. Reading the
  // ids in command order here, rather than row by row in key order, spares a cache miss per
  // row on a large import.
  void place(const std::vector<std::optional<std::int64_t>>& ids);

  // Walks the placed rows in key order; the batch must stay unchanged meanwhile.
  class Cursor {
   public:
    explicit Cursor(const TokenRows& rows) : rows_(&rows) { skip_finished_tokens(); }
    bool at_end() const { return row_ >= rows_->placed_ids_.size(); }
    std::size_t index() const { return row_; }
    Row row() const {
      return Row{rows_->text(rows_->by_text_[rank_]), rows_->placed_ids_[row_], rows_->placed_positions_[row_]};
    }
    void next() {
      ++row_;
      skip_finished_tokens();
    }

   private:
    void skip_finished_tokens() {
      while (rank_ < rows_->ends_.size() && rows_->ends_[rank_] <= row_) ++rank_;
    }
    const TokenRows* rows_;
    std::size_t rank_ = 0;
    std::size_t row_ = 0;
  };

  // Empties the batch and gives its memory back.
  void clear();

 private:
  struct Text {
    std::uint32_t offset;  // in arena_, which full() keeps below 4 GiB
    std::uint32_t size;
  };
  struct Command {
    std::size_t first_row;
    std::uint32_t number;
  };

  std::uint32_t intern(std::string_view token, std::uint32_t hash);
  std::string_view text(std::uint32_t token) const {
    return std::string_view(arena_).substr(texts_[token].offset, texts_[token].size);
  }
  void grow_table();

  std::size_t max_rows_;
  std::string arena_;                      // distinct token texts, back to back
  std::vector<Text> texts_;                // by token number
  std::vector<std::uint32_t> hashes_;      // by token number
  std::vector<std::uint32_t> table_;       // open addressing: token number + 1, 0 when free
  std::vector<std::uint32_t> row_tokens_;  // token number of each row, in arrival order
  std::vector<Command> commands_;          // in arrival order

  bool sorted_ = false;
  std::vector<std::uint32_t> by_text_;  // token numbers in text order

  // Filled by place(): the end of each token's rows (by rank), and each row's id and
  // position in key order.
  std::vector<std::size_t> ends_;
  std::vector<std::int64_t> placed_ids_;
  std::vector<std::uint32_t> placed_positions_;
};

// Tokenizes the commands of a batch of records on a second thread while the caller inserts
// their history rows: the part of an import that needs no database runs beside the part
// that does. Hands out sorted TokenRows, numbered by record index, in record order; at most
// one finished batch waits for the caller, so memory stays bounded whatever the import's
// size. Without start(), next() does the same work on the caller's thread.
class BatchTokenizer {
 public:
  explicit BatchTokenizer(const std::vector<HistoryRecord>& records,
                          std::size_t max_rows = TokenRows::DEFAULT_MAX_ROWS)
      : records_(records), max_rows_(max_rows) {}
  ~BatchTokenizer() { stop(); }
  BatchTokenizer(const BatchTokenizer&) = delete;
  BatchTokenizer& operator=(const BatchTokenizer&) = delete;

  // Starts the thread; false when none could be started (next() then works inline).
  bool start();

  // The next sorted batch, or nullptr once every record has been handed out.
  std::unique_ptr<TokenRows> next();

 private:
  void run();
  std::unique_ptr<TokenRows> build_next();
  void stop();

  const std::vector<HistoryRecord>& records_;
  const std::size_t max_rows_;
  std::size_t next_record_ = 0;  // used by whichever side builds the batches
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable ready_;  // a batch waits, or all are done
  std::condition_variable taken_;  // the waiting batch was taken, or stop
  std::unique_ptr<TokenRows> waiting_;
  bool done_ = false;
  bool stopping_ = false;
};

}  // namespace quendrel
