// Sorted token rows offered to SQLite as the rows of a table, so that one
// INSERT ... SELECT writes a whole batch in SQLite's own loop, without a bind, step and reset
// per row.
#pragma once

struct sqlite3;

namespace quendrel {

class TokenRows;

// Makes the table "quendrel_token_feed" (token, history_id, pos) known to `db`. It stores
// nothing and is usable only from a statement of this connection, not from the schema.
// False when SQLite refuses.
bool register_token_feed(sqlite3* db);

// While alive, "quendrel_token_feed" yields, on this thread, the placed rows of `rows`;
// otherwise it is empty.
class TokenFeed {
 public:
  explicit TokenFeed(const TokenRows& rows);
  ~TokenFeed();
  TokenFeed(const TokenFeed&) = delete;
  TokenFeed& operator=(const TokenFeed&) = delete;

  const TokenRows& rows() const { return rows_; }

 private:
  const TokenRows& rows_;
  const TokenFeed* previous_;
};

}  // namespace quendrel
