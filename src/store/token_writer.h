// Writes sorted batches of token rows into the word index through one INSERT ... SELECT from
// the token feed, inside the caller's write transaction. Used by the connection's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "store/connection.h"
#include "store/statement.h"
#include "store/token_feed.h"
#include "store/token_rows.h"

namespace quendrel {

class TokenWriter {
 public:
  static std::optional<TokenWriter> prepare(const Connection& db) {
    Statement insert = Statement::prepare(db, "insert_token_feed");
    if (!insert) return std::nullopt;
    return TokenWriter(std::move(insert));
  }

  // Writes the rows of `rows` whose command went in, under its history id, then empties
  // `rows`. Command numbers are indexes into `ids`.
  bool write_all(TokenRows& rows, const std::vector<std::optional<std::int64_t>>& ids) {
    rows.place(ids);
    Step step = Step::Error;
    {
      const TokenFeed feed(rows);
      step = insert_.step();
      insert_.reset();
    }
    rows.clear();
    return step == Step::Done;
  }

 private:
  explicit TokenWriter(Statement insert) : insert_(std::move(insert)) {}
  Statement insert_;
};

}  // namespace quendrel
