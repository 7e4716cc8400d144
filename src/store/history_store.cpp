// Opening the read-write connection and running scripts on it.
#include "store/history_store.h"

#include "store/query_catalog.h"
#include "store/statement.h"
#include "store/token_feed.h"

namespace quendrel {

bool HistoryStore::open_read_write(const std::string& path) {
  if (!db_.open(path, Access::ReadWrite)) return false;
  // Imports write their token rows through it.
  if (register_token_feed(db_.handle())) return true;
  db_.close();
  return false;
}

bool HistoryStore::apply_schema() {
  if (!db_.is_open()) return false;
  const char* schema = schema_sql();
  if (*schema == '\0') return false;
  // Larger pages than SQLite's 4 KiB default take a quarter of the writes (and system calls)
  // to import and checkpoint the same history. It only takes effect on a database that has
  // no page yet; an existing file keeps its size.
  return exec_named("new_database_page_size") && exec_sql(schema);
}

bool HistoryStore::exec_sql(const char* sql) { return db_.exec(sql); }

bool HistoryStore::exec_named(const char* name) { return db_.exec_named(name); }

}  // namespace quendrel
