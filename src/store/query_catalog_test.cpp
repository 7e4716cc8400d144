#include "store/query_catalog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "test_db.h"

namespace quendrel {
namespace {

// Every statement of the catalog with the numbered parameters its callers bind and the
// columns they read: the contract between the code and the SQL script.
struct StatementShape {
  const char* name;
  int parameters;
  int columns;
};
constexpr StatementShape STATEMENTS[] = {
    {"begin_immediate", 0, 0},    {"commit", 0, 0},
    {"rollback", 0, 0},           {"load_anchor", 1, 1},
    {"insert_history", 4, 0},     {"insert_token", 3, 0},
    {"delete_anchor", 1, 0},      {"insert_anchor", 3, 0},
    {"has_tokens", 0, 1},         {"select_all_history", 0, 2},
    {"search_recent", 1, 4},      {"search_like", 2, 4},
    {"search_token_prefix", 2, 1}, {"fetch_history_by_id", 1, 4},
    {"begin_read", 0, 0},
    {"has_cmd_index", 0, 1},
    {"recent_rows", 0, 4},        {"history_after", 1, 3},
    {"ingest_cache_size", 0, 0},  {"ingest_cache_reset", 0, 0},
    {"max_history_id", 0, 1},     {"insert_token_feed", 0, 0},
    {"insert_history_many", 128, 0}, {"find_history_id", 3, 1},
    {"new_database_page_size", 0, 0}, {"clear_interrupt", 0, 1},
    {"load_secret_filter_hash", 0, 1}, {"save_secret_filter_hash", 1, 0},
    {"delete_history_row", 1, 0},     {"delete_token_rows", 2, 0},
    {"history_newest_first", 0, 3},
    {"insert_forgotten", 1, 0},       {"select_forgotten", 0, 1},
    {"history_ids_of_cmd", 1, 1},
    {"drop_cmd_index", 0, 0},         {"load_index_progress", 1, 1},
    {"save_index_progress", 2, 0},    {"delete_index_progress", 1, 0},
    {"history_rows_after", 2, 3},     {"upsert_text_latest", 2, 0},
    {"text_latest_ts", 1, 1},         {"delete_text_latest", 1, 0},
    {"clamp_text_latest_progress", 0, 0}, {"word_index_ready", 0, 1},
    {"delete_command_context", 1, 0}, {"insert_command_context", 10, 0},
    {"insert_context_text", 2, 0},    {"find_context_text", 2, 1},
    {"load_journal_files", 0, 5},     {"save_journal_file", 5, 0},
};

// The scripts travel as they are in the tree: CR LF line ends, no terminator or padding
// added by the embedding, so the length SQLite reads is the resource's size.
TEST(EmbeddedSql, ResourcesAreTheBareScripts) {
  for (const auto& [id, text] : {std::pair{101, std::string_view(schema_sql())},
                                 std::pair{102, std::string_view(queries_sql())}}) {
    const std::string_view resource = platform::embedded_resource(id);
    ASSERT_FALSE(resource.empty()) << id;
    EXPECT_EQ(resource, text) << id;
    EXPECT_EQ(resource.find('\0'), std::string_view::npos) << id;
    EXPECT_EQ(resource.substr(resource.size() - 2), "\r\n") << id;
    for (std::size_t lf = resource.find('\n'); lf != std::string_view::npos; lf = resource.find('\n', lf + 1)) {
      ASSERT_TRUE(lf > 0 && resource[lf - 1] == '\r') << id << ": bare LF at byte " << lf;
    }
  }
  EXPECT_TRUE(platform::embedded_resource(103).empty());
  EXPECT_TRUE(platform::embedded_resource(0).empty());
}

TEST(EmbeddedSql, RepeatedCallsReturnTheSameText) {
  // Callers keep the pointer for the life of the process.
  EXPECT_EQ(schema_sql(), schema_sql());
  EXPECT_EQ(queries_sql(), queries_sql());
}

// The catalog finds every statement by name, and SQLite accepts each one on a database
// the schema has made, with the parameters and columns its callers expect.
TEST(QueryCatalog, EveryStatementIsFoundAndPrepares) {
  const QueryCatalog catalog = parse_query_script(queries_sql());
  EXPECT_EQ(catalog.size(), std::size(STATEMENTS));
  testing::ScratchDb scratch;
  for (const StatementShape& shape : STATEMENTS) {
    const auto it = catalog.find(shape.name);
    ASSERT_NE(it, catalog.end()) << shape.name;
    const char* looked_up = query_sql(shape.name);
    ASSERT_NE(looked_up, nullptr) << shape.name;
    EXPECT_EQ(looked_up, it->second) << shape.name;
    // Parsing leaves no marker, line-end CR or surrounding blank in a statement.
    EXPECT_EQ(it->second.find("-- name:"), std::string::npos) << shape.name;
    EXPECT_EQ(it->second.find('\r'), std::string::npos) << shape.name;
    EXPECT_EQ(it->second.back(), ';') << shape.name;

    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(::sqlite3_prepare_v2(scratch.db(), looked_up, -1, &stmt, &tail), SQLITE_OK)
        << shape.name << ": " << ::sqlite3_errmsg(scratch.db());
    EXPECT_EQ(std::string_view(tail), "") << shape.name << ": one statement per name";
    EXPECT_EQ(::sqlite3_bind_parameter_count(stmt), shape.parameters) << shape.name;
    EXPECT_EQ(::sqlite3_column_count(stmt), shape.columns) << shape.name;
    ::sqlite3_finalize(stmt);
  }
}

// The database format: the three tables, their columns and keys, as SQLite reports them
// after the schema has run (twice: it is applied on every start), and the additive tables
// of the secret filter's state and of the deleted commands.
TEST(Schema, MakesTheTablesAndRunsAgainHarmlessly) {
  testing::ScratchDb scratch;
  ASSERT_TRUE(scratch.store().apply_schema());
  const auto columns = [&](const std::string& table) {
    return testing::query_rows(scratch.db(), "SELECT name, type, \"notnull\", IFNULL(dflt_value, ''), pk "
                                             "FROM pragma_table_info('" + table + "') ORDER BY cid");
  };
  using Rows = std::vector<testing::Row>;
  EXPECT_EQ(columns("history"), (Rows{{"id", "INTEGER", "0", "", "1"},
                                      {"source", "TEXT", "1", "", "0"},
                                      {"ts", "INTEGER", "1", "0", "0"},
                                      {"cmd", "TEXT", "1", "", "0"},
                                      {"cmd_hash", "INTEGER", "1", "", "0"}}));
  EXPECT_EQ(columns("anchor"), (Rows{{"source", "TEXT", "1", "", "1"},
                                     {"pos", "INTEGER", "1", "", "2"},
                                     {"cmd_hash", "INTEGER", "1", "", "0"}}));
  EXPECT_EQ(columns("cmd_tokens"), (Rows{{"token", "TEXT", "1", "", "1"},
                                         {"history_id", "INTEGER", "1", "", "2"},
                                         {"pos", "INTEGER", "1", "", "3"}}));
  // history's UNIQUE (source, ts, cmd_hash); cmd_tokens keeps no rowid.
  EXPECT_EQ(testing::query_rows(scratch.db(),
                                "SELECT group_concat(name, ',') FROM pragma_index_info("
                                "(SELECT name FROM pragma_index_list('history') WHERE \"unique\" = 1))"),
            (Rows{{"source,ts,cmd_hash"}}));
  EXPECT_EQ(testing::query_int(scratch.db(), "SELECT wr FROM pragma_table_list WHERE name = 'cmd_tokens'"), 1);
  EXPECT_EQ(columns("secret_filter"), (Rows{{"id", "INTEGER", "0", "", "1"},
                                            {"settings_hash", "INTEGER", "1", "", "0"}}));
  // The commands deleted from the search screen, one row per text.
  EXPECT_EQ(columns("forgotten"), (Rows{{"cmd", "TEXT", "1", "", "1"}}));
  EXPECT_EQ(testing::query_int(scratch.db(), "SELECT wr FROM pragma_table_list WHERE name = 'forgotten'"), 1);
  // The latest timestamp of each command text, and how far the indexes filled in steps are.
  EXPECT_EQ(columns("text_latest"), (Rows{{"text_hash", "INTEGER", "0", "", "1"},
                                          {"ts", "INTEGER", "1", "", "0"}}));
  EXPECT_EQ(columns("index_progress"), (Rows{{"name", "TEXT", "1", "", "1"},
                                             {"done_to", "INTEGER", "1", "", "0"}}));
  // A journal command's context, keyed by its history row, with the filters' integer keys
  // indexed; the texts those keys stand for; how far each journal file has been read.
  EXPECT_EQ(columns("command_context"), (Rows{{"history_id", "INTEGER", "0", "", "1"},
                                              {"start_ms", "INTEGER", "0", "", "0"},
                                              {"duration_ms", "INTEGER", "0", "", "0"},
                                              {"exit_status", "INTEGER", "0", "", "0"},
                                              {"host_id", "INTEGER", "0", "", "0"},
                                              {"session_id", "INTEGER", "0", "", "0"},
                                              {"shell_id", "INTEGER", "0", "", "0"},
                                              {"cwd_id", "INTEGER", "0", "", "0"},
                                              {"dir_id", "INTEGER", "0", "", "0"},
                                              {"repo_id", "INTEGER", "0", "", "0"}}));
  EXPECT_EQ(testing::query_rows(scratch.db(),
                                "SELECT l.name, group_concat(c.name, ',') FROM pragma_index_list('command_context') l, "
                                "pragma_index_info(l.name) c GROUP BY l.name ORDER BY l.name"),
            (Rows{{"command_context_dir", "dir_id"},
                  {"command_context_host", "host_id"},
                  {"command_context_repo", "repo_id"},
                  {"command_context_session", "session_id"}}));
  EXPECT_EQ(columns("context_text"), (Rows{{"id", "INTEGER", "0", "", "1"},
                                           {"kind", "INTEGER", "1", "", "0"},
                                           {"text", "TEXT", "1", "", "0"}}));
  EXPECT_EQ(columns("journal_file"), (Rows{{"name", "TEXT", "1", "", "1"},
                                           {"size", "INTEGER", "1", "", "0"},
                                           {"mtime", "INTEGER", "1", "", "0"},
                                           {"read_to", "INTEGER", "1", "", "0"},
                                           {"tail_hash", "INTEGER", "1", "", "0"}}));
  EXPECT_EQ(testing::query_int(scratch.db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 10);
  EXPECT_EQ(testing::query_rows(scratch.db(), "PRAGMA journal_mode"), (Rows{{"wal"}}));
}

TEST(QueryCatalog, LookupIsStableAndExact) {
  EXPECT_EQ(query_sql("commit"), query_sql("commit"));  // one catalog per process

  struct Case {
    const char* name;
  };
  const Case misses[] = {{"COMMIT"}, {"Commit"}, {"commit "}, {""}, {"no_such_query"}, {nullptr}};
  for (const Case& c : misses) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(query_sql(c.name), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.name != nullptr) {
      EXPECT_EQ(err, std::string("Missing embedded SQL query: ") + c.name + "\n");
    } else {
      EXPECT_NE(err.find("Missing embedded SQL query: "), std::string::npos);
    }
  }
}

TEST(ParseQueryScript, EdgeCases) {
  struct Case {
    const char* what;
    std::string script;
    QueryCatalog expected;
  };
  const Case cases[] = {
      {"empty text", "", {}},
      {"text before the first marker is dropped", "SELECT 0;\n-- name: a\nSELECT 1;\n", {{"a", "SELECT 1;"}}},
      {"no blank after the dashes is not a marker", "-- name: a\nSELECT 1;\n--name: b\nSELECT 2;\n",
       {{"a", "SELECT 1;\n--name: b\nSELECT 2;"}}},
      {"a marker preceded by a blank is a statement line", "-- name: a\nSELECT 1;\n -- name: b\n",
       {{"a", "SELECT 1;\n -- name: b"}}},
      {"marker without a blank after the colon still counts", "-- name:a\nSELECT 1;", {{"a", "SELECT 1;"}}},
      {"empty name drops its lines", "-- name: a\nSELECT 1;\n-- name:   \nSELECT 2;\n-- name: b\nSELECT 3;\n",
       {{"a", "SELECT 1;"}, {"b", "SELECT 3;"}}},
      {"blanks around the name go, inner blanks stay", "-- name: \t my query \r\nSELECT 1;\r\n",
       {{"my query", "SELECT 1;"}}},
      {"blank lines inside stay, around are trimmed", "-- name: a\n\n  \nSELECT 1\n\nFROM t;  \n\n\n",
       {{"a", "SELECT 1\n\nFROM t;"}}},
      {"CR LF line ends", "-- name: a\r\nSELECT 1\r\nFROM t;\r\n\r\n-- name: b\r\nSELECT 2;\r\n",
       {{"a", "SELECT 1\nFROM t;"}, {"b", "SELECT 2;"}}},
      {"LF line ends give the same", "-- name: a\nSELECT 1\nFROM t;\n\n-- name: b\nSELECT 2;\n",
       {{"a", "SELECT 1\nFROM t;"}, {"b", "SELECT 2;"}}},
      {"only one CR is removed", "-- name: a\nSELECT 1;\r\r\nFROM t;\n", {{"a", "SELECT 1;\r\nFROM t;"}}},
      {"the later section of a name wins", "-- name: a\nSELECT 1;\n-- name: a\nSELECT 2;\n", {{"a", "SELECT 2;"}}},
      {"a section without lines is stored empty", "-- name: a\n\n-- name: b\nSELECT 2;", {{"a", ""}, {"b", "SELECT 2;"}}},
      {"VT and FF are not trimmed", "-- name: a\n\vSELECT 1;\f\n", {{"a", "\vSELECT 1;\f"}}},
      {"the marker is case-sensitive", "-- name: a\nSELECT 1;\n-- NAME: b\n", {{"a", "SELECT 1;\n-- NAME: b"}}},
      {"a bare marker names nothing", "-- name:\nSELECT 1;\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_query_script(c.script), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quendrel
