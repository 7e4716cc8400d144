#include "store/token_feed.h"

#include <sqlite3.h>

#include <new>

#include "store/token_rows.h"

namespace quendrel {

namespace {

// The batch being written on this thread: a connection runs on one thread at a time, and
// its statement reads the feed on the thread that steps it.
thread_local const TokenFeed* current_feed = nullptr;

const TokenRows& no_rows() {
  static const TokenRows empty;
  return empty;
}

struct FeedCursor {
  sqlite3_vtab_cursor base;  // first: SQLite hands this pointer back
  TokenRows::Cursor rows;
};

FeedCursor* cursor_of(sqlite3_vtab_cursor* base) { return reinterpret_cast<FeedCursor*>(base); }

int feed_connect(sqlite3* db, void* /*aux*/, int /*argc*/, const char* const* /*argv*/, sqlite3_vtab** table,
                 char** /*error*/) {
  const int rc = ::sqlite3_declare_vtab(db, "CREATE TABLE x(token TEXT, history_id INTEGER, pos INTEGER)");
  if (rc != SQLITE_OK) return rc;
  // Not from triggers or views: a database file cannot make us run it.
  ::sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* created = static_cast<sqlite3_vtab*>(::sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (created == nullptr) return SQLITE_NOMEM;
  *created = sqlite3_vtab{};
  *table = created;
  return SQLITE_OK;
}

int feed_disconnect(sqlite3_vtab* table) {
  ::sqlite3_free(table);
  return SQLITE_OK;
}

int feed_best_index(sqlite3_vtab* /*table*/, sqlite3_index_info* info) {
  info->estimatedCost = 1e6;
  info->estimatedRows = 1000000;
  return SQLITE_OK;
}

int feed_open(sqlite3_vtab* /*table*/, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) FeedCursor{sqlite3_vtab_cursor{}, TokenRows::Cursor(no_rows())};
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int feed_close(sqlite3_vtab_cursor* base) {
  delete cursor_of(base);
  return SQLITE_OK;
}

int feed_filter(sqlite3_vtab_cursor* base, int /*index*/, const char* /*index_text*/, int /*argc*/,
                sqlite3_value** /*argv*/) {
  cursor_of(base)->rows = TokenRows::Cursor(current_feed != nullptr ? current_feed->rows() : no_rows());
  return SQLITE_OK;
}

int feed_next(sqlite3_vtab_cursor* base) {
  cursor_of(base)->rows.next();
  return SQLITE_OK;
}

int feed_eof(sqlite3_vtab_cursor* base) { return cursor_of(base)->rows.at_end() ? 1 : 0; }

int feed_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const TokenRows::Row row = cursor_of(base)->rows.row();
  switch (column) {
    case 0:
      // The text lives in the batch until the statement has finished with it.
      ::sqlite3_result_text(context, row.token.data(), static_cast<int>(row.token.size()), SQLITE_STATIC);
      break;
    case 1:
      ::sqlite3_result_int64(context, row.id);
      break;
    default:
      ::sqlite3_result_int64(context, row.pos);
      break;
  }
  return SQLITE_OK;
}

int feed_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(cursor_of(base)->rows.index());
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists on the connection without CREATE VIRTUAL
// TABLE. Filled field by field: the structure grows with SQLite versions.
sqlite3_module feed_module() {
  sqlite3_module module{};
  module.xConnect = feed_connect;
  module.xBestIndex = feed_best_index;
  module.xDisconnect = feed_disconnect;
  module.xDestroy = feed_disconnect;
  module.xOpen = feed_open;
  module.xClose = feed_close;
  module.xFilter = feed_filter;
  module.xNext = feed_next;
  module.xEof = feed_eof;
  module.xColumn = feed_column;
  module.xRowid = feed_rowid;
  return module;
}

const sqlite3_module FEED_MODULE = feed_module();

}  // namespace

bool register_token_feed(sqlite3* db) {
  return ::sqlite3_create_module_v2(db, "quendrel_token_feed", &FEED_MODULE, nullptr, nullptr) == SQLITE_OK;
}

TokenFeed::TokenFeed(const TokenRows& rows) : rows_(rows), previous_(current_feed) {
  current_feed = this;
}

TokenFeed::~TokenFeed() { current_feed = previous_; }

}  // namespace quendrel
