#include "store/query_catalog.h"

#include <gtest/gtest.h>

#include "platform/resources.h"

#include <string>
#include <utility>
#include <vector>

namespace quendrel {
namespace {

// The database format: the statements every part of the program prepares, in script order.
const std::vector<std::pair<std::string, std::string>> EXPECTED_QUERIES = {
    {"begin_immediate", "BEGIN IMMEDIATE;"},
    {"commit", "COMMIT;"},
    {"rollback", "ROLLBACK;"},
    {"load_anchor", "SELECT cmd_hash\nFROM anchor\nWHERE source = ?1\nORDER BY pos ASC;"},
    {"insert_history",
     "INSERT OR IGNORE INTO history (source, ts, cmd, cmd_hash)\nVALUES (?1, ?2, ?3, ?4);"},
    {"insert_token", "INSERT OR IGNORE INTO cmd_tokens (token, history_id, pos)\nVALUES (?1, ?2, ?3);"},
    {"delete_anchor", "DELETE FROM anchor\nWHERE source = ?1;"},
    {"insert_anchor", "INSERT INTO anchor (source, pos, cmd_hash)\nVALUES (?1, ?2, ?3);"},
    {"has_tokens", "SELECT 1\nFROM cmd_tokens\nLIMIT 1;"},
    {"select_all_history", "SELECT id, cmd\nFROM history;"},
    {"search_recent",
     "SELECT MAX(id) AS id, MAX(ts) AS ts, source, cmd\nFROM history\nGROUP BY cmd\nORDER BY id "
     "DESC\nLIMIT ?1;"},
    {"search_like",
     "SELECT MAX(id) AS id, MAX(ts) AS ts, source, cmd\nFROM history\nWHERE cmd LIKE ?1 ESCAPE "
     "'\\'\nGROUP BY cmd\nORDER BY id DESC\nLIMIT ?2;"},
    {"search_token_prefix",
     "SELECT DISTINCT history_id\nFROM cmd_tokens\nWHERE token >= ?1 AND token < ?2;"},
    {"fetch_history_by_id", "SELECT id, ts, source, cmd\nFROM history\nWHERE id = ?1;"},
};

// Statements added after the fourteen above, for the fast search and the bulk ingest; they
// follow them in the script so that the older statements stay exactly as they were.
const std::vector<std::pair<std::string, std::string>> ADDED_QUERIES = {
    {"begin_read", "BEGIN;"},
    {"create_cmd_index", "CREATE INDEX IF NOT EXISTS history_cmd_ts\nON history (cmd, ts);"},
    {"has_cmd_index",
     "SELECT 1\nFROM sqlite_master\nWHERE type = 'index' AND name = 'history_cmd_ts';"},
    {"max_ts_for_cmd", "SELECT ts\nFROM history\nWHERE cmd = ?1\nORDER BY ts DESC\nLIMIT 1;"},
    {"recent_rows", "SELECT id, source, cmd\nFROM history\nORDER BY id DESC;"},
    {"history_after", "SELECT id, ts, cmd\nFROM history\nWHERE id > ?1\nORDER BY id ASC;"},
    {"ingest_cache_size", "PRAGMA cache_size = -65536;"},
    {"ingest_cache_reset", "PRAGMA cache_size = -2000;"},
    {"max_history_id", "SELECT MAX(id)\nFROM history;"},
    {"insert_token_feed",
     "INSERT OR IGNORE INTO cmd_tokens (token, history_id, pos)\nSELECT token, history_id, pos\nFROM quendrel_token_feed;"},
    {"insert_history_many",
     "INSERT OR IGNORE INTO history (source, ts, cmd, cmd_hash)\n"
     "VALUES (?1, ?2, ?3, ?4), (?5, ?6, ?7, ?8), (?9, ?10, ?11, ?12), (?13, ?14, ?15, ?16),\n"
     "       (?17, ?18, ?19, ?20), (?21, ?22, ?23, ?24), (?25, ?26, ?27, ?28), (?29, ?30, ?31, ?32),\n"
     "       (?33, ?34, ?35, ?36), (?37, ?38, ?39, ?40), (?41, ?42, ?43, ?44), (?45, ?46, ?47, ?48),\n"
     "       (?49, ?50, ?51, ?52), (?53, ?54, ?55, ?56), (?57, ?58, ?59, ?60), (?61, ?62, ?63, ?64),\n"
     "       (?65, ?66, ?67, ?68), (?69, ?70, ?71, ?72), (?73, ?74, ?75, ?76), (?77, ?78, ?79, ?80),\n"
     "       (?81, ?82, ?83, ?84), (?85, ?86, ?87, ?88), (?89, ?90, ?91, ?92), (?93, ?94, ?95, ?96),\n"
     "       (?97, ?98, ?99, ?100), (?101, ?102, ?103, ?104), (?105, ?106, ?107, ?108), (?109, ?110, ?111, ?112),\n"
     "       (?113, ?114, ?115, ?116), (?117, ?118, ?119, ?120), (?121, ?122, ?123, ?124), (?125, ?126, ?127, ?128);"},
    {"find_history_id", "SELECT id\nFROM history\nWHERE source = ?1 AND ts = ?2 AND cmd_hash = ?3;"},
    {"new_database_page_size", "PRAGMA page_size = 16384;"},
};

std::vector<std::pair<std::string, std::string>> all_queries() {
  std::vector<std::pair<std::string, std::string>> all = EXPECTED_QUERIES;
  all.insert(all.end(), ADDED_QUERIES.begin(), ADDED_QUERIES.end());
  return all;
}

const char* const EXPECTED_SCHEMA =
    "PRAGMA journal_mode = WAL;\r\n"
    "PRAGMA synchronous = NORMAL;\r\n"
    "\r\n"
    "CREATE TABLE IF NOT EXISTS history (\r\n"
    "    id       INTEGER PRIMARY KEY,\r\n"
    "    source   TEXT NOT NULL,\r\n"
    "    ts       INTEGER NOT NULL DEFAULT 0,\r\n"
    "    cmd      TEXT NOT NULL,\r\n"
    "    cmd_hash INTEGER NOT NULL,\r\n"
    "    UNIQUE(source, ts, cmd_hash)\r\n"
    ");\r\n"
    "\r\n"
    "CREATE TABLE IF NOT EXISTS anchor (\r\n"
    "    source   TEXT NOT NULL,\r\n"
    "    pos      INTEGER NOT NULL,\r\n"
    "    cmd_hash INTEGER NOT NULL,\r\n"
    "    PRIMARY KEY (source, pos)\r\n"
    ");\r\n"
    "\r\n"
    "CREATE TABLE IF NOT EXISTS cmd_tokens (\r\n"
    "    token      TEXT NOT NULL,\r\n"
    "    history_id INTEGER NOT NULL,\r\n"
    "    pos        INTEGER NOT NULL,\r\n"
    "    PRIMARY KEY (token, history_id, pos)\r\n"
    ") WITHOUT ROWID;\r\n";

// The script as shipped: "-- name: " sections, CR LF everywhere, one blank line between.
std::string expected_queries_script() {
  const std::vector<std::pair<std::string, std::string>> queries = all_queries();
  std::string script;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (i != 0) script += "\r\n";
    script += "-- name: " + queries[i].first + "\r\n";
    for (const char c : queries[i].second) script += c == '\n' ? std::string("\r\n") : std::string(1, c);
    script += "\r\n";
  }
  return script;
}

TEST(EmbeddedSql, SchemaTextIsExact) { EXPECT_EQ(std::string(schema_sql()), EXPECTED_SCHEMA); }

TEST(EmbeddedSql, QueriesTextIsExact) { EXPECT_EQ(std::string(queries_sql()), expected_queries_script()); }

TEST(EmbeddedSql, ResourcesAreTheBareScripts) {
  // The sizes are the files' sizes: no terminator or padding added by the embedding.
  EXPECT_EQ(platform::embedded_resource(101), std::string_view(EXPECTED_SCHEMA));
  EXPECT_EQ(platform::embedded_resource(102).size(), expected_queries_script().size());
  EXPECT_TRUE(platform::embedded_resource(103).empty());
  EXPECT_TRUE(platform::embedded_resource(0).empty());
}

TEST(EmbeddedSql, RepeatedCallsReturnTheSameText) {
  // Callers keep the pointer for the life of the process.
  EXPECT_EQ(schema_sql(), schema_sql());
  EXPECT_EQ(queries_sql(), queries_sql());
}

TEST(QueryCatalog, HoldsTheFourteenStatements) {
  const QueryCatalog catalog = parse_query_script(queries_sql());
  EXPECT_EQ(catalog.size(), EXPECTED_QUERIES.size() + ADDED_QUERIES.size());
  for (const auto& [name, sql] : all_queries()) {
    const auto it = catalog.find(name);
    ASSERT_NE(it, catalog.end()) << name;
    EXPECT_EQ(it->second, sql) << name;
    const char* looked_up = query_sql(name.c_str());
    ASSERT_NE(looked_up, nullptr) << name;
    EXPECT_EQ(std::string(looked_up), sql) << name;
  }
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
