#include "test_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>
#include <utility>

namespace quendrel::testing {

std::vector<Row> query_rows(sqlite3* db, const std::string& sql) {
  std::vector<Row> rows;
  sqlite3_stmt* stmt = nullptr;
  if (::sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << ::sqlite3_errmsg(db);
    ::sqlite3_finalize(stmt);
    return rows;
  }
  while (::sqlite3_step(stmt) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < ::sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = ::sqlite3_column_text(stmt, i);
      if (text == nullptr) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(::sqlite3_column_bytes(stmt, i))));
      }
    }
    rows.push_back(std::move(row));
  }
  ::sqlite3_finalize(stmt);
  return rows;
}

std::int64_t query_int(sqlite3* db, const std::string& sql) {
  const std::vector<Row> rows = query_rows(db, sql);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return -1;
  return std::stoll(*rows[0][0]);
}

bool exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = ::sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "?");
  ::sqlite3_free(message);
  return rc == SQLITE_OK;
}

std::vector<StoredRow> history_rows(sqlite3* db) {
  std::vector<StoredRow> out;
  for (const Row& r : query_rows(db, "SELECT source, ts, cmd, cmd_hash FROM history ORDER BY id")) {
    out.push_back({r[0].value_or(""), std::stoll(r[1].value_or("0")), r[2].value_or(""),
                   std::stoll(r[3].value_or("0"))});
  }
  return out;
}

std::vector<std::string> tokens_of(sqlite3* db, std::int64_t id) {
  std::vector<std::string> out;
  for (const Row& r :
       query_rows(db, "SELECT token FROM cmd_tokens WHERE history_id = " + std::to_string(id) + " ORDER BY pos")) {
    out.push_back(r[0].value_or(""));
  }
  return out;
}

std::vector<std::int64_t> anchor_of(sqlite3* db, const std::string& source) {
  std::vector<std::int64_t> out;
  sqlite3_stmt* stmt = nullptr;
  ::sqlite3_prepare_v2(db, "SELECT cmd_hash FROM anchor WHERE source = ?1 ORDER BY pos", -1, &stmt, nullptr);
  ::sqlite3_bind_text(stmt, 1, source.data(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
  while (::sqlite3_step(stmt) == SQLITE_ROW) out.push_back(::sqlite3_column_int64(stmt, 0));
  ::sqlite3_finalize(stmt);
  return out;
}

StatementCounter::StatementCounter(const Connection& db, std::string needle)
    : db_(db.handle()), needle_(std::move(needle)) {
  ::sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCounter::on_statement, this);
}

StatementCounter::~StatementCounter() { ::sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

int StatementCounter::take() { return std::exchange(count_, 0); }

int StatementCounter::on_statement(unsigned, void* self, void*, void* sql) {
  auto* counter = static_cast<StatementCounter*>(self);
  if (std::string_view(static_cast<const char*>(sql)).find(counter->needle_) != std::string_view::npos) {
    ++counter->count_;
  }
  return 0;
}

namespace {

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs read_only_vfs;

int open_read_only(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return real_vfs->xOpen(real_vfs, name, file, flags, out_flags);
}

}  // namespace

ReadOnlyFiles::ReadOnlyFiles() {
  real_vfs = ::sqlite3_vfs_find(nullptr);
  read_only_vfs = *real_vfs;
  read_only_vfs.zName = "quendrel-test-read-only";
  read_only_vfs.pNext = nullptr;
  read_only_vfs.xOpen = open_read_only;
  EXPECT_EQ(::sqlite3_vfs_register(&read_only_vfs, /*makeDflt=*/1), SQLITE_OK);
}

ReadOnlyFiles::~ReadOnlyFiles() {
  ::sqlite3_vfs_unregister(&read_only_vfs);
  ::sqlite3_vfs_register(real_vfs, /*makeDflt=*/1);
}

ScratchDb::ScratchDb() : path_(dir_.file("quendrel.db")) {
  EXPECT_TRUE(store_.open_read_write(path_));
  EXPECT_TRUE(store_.apply_schema());
}

}  // namespace quendrel::testing
