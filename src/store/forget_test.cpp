// Deleting a command from the search screen: every row of the text goes with its token rows,
// nothing else changes, and no later ingest stores the text again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/history_record.h"
#include "store/history_store.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::ScratchDb;
using testing::query_int;
using testing::query_rows;

struct Stored {
  std::string source;
  std::string cmd;
  bool operator==(const Stored&) const = default;
};

std::vector<Stored> stored(ScratchDb& scratch) {
  std::vector<Stored> out;
  for (const testing::StoredRow& row : testing::history_rows(scratch.db())) out.push_back({row.source, row.cmd});
  return out;
}

// Token rows whose history row is gone: what a deletion must never leave behind.
std::int64_t orphan_tokens(ScratchDb& scratch) {
  return query_int(scratch.db(),
                   "SELECT COUNT(*) FROM cmd_tokens WHERE history_id NOT IN (SELECT id FROM history)");
}

const std::string LONG_TOKEN = "curl https://example.com/?q=" + std::string(300, 'a');

// Two sources, the deleted text in both, under several timestamps, beside near misses.
void fill(HistoryStore& store) {
  ASSERT_EQ(store.ingest_records("bash", {make_record(1, "git push --force"), make_record(2, "ls"),
                                          make_record(3, "git push --force"), make_record(4, LONG_TOKEN)},
                                 {}),
            4u);
  ASSERT_EQ(store.ingest_records("zsh", {make_record(0, "git push --force"), make_record(0, "git push --forced"),
                                         make_record(0, "GIT PUSH --FORCE"), make_record(0, " git push --force")},
                                 {}),
            4u);
}

TEST(ForgetCommand, RemovesEveryRowOfTheExactTextAndItsTokensOnly) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  fill(store);
  const std::vector<std::int64_t> bash_anchor = store.load_anchor("bash");
  const std::int64_t tokens_of_ls = query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE history_id = 2");

  ASSERT_TRUE(store.forget_command("git push --force"));
  EXPECT_EQ(stored(scratch), (std::vector<Stored>{{"bash", "ls"},
                                                  {"bash", LONG_TOKEN},
                                                  {"zsh", "git push --forced"},
                                                  {"zsh", "GIT PUSH --FORCE"},
                                                  {"zsh", " git push --force"}}));
  EXPECT_EQ(orphan_tokens(scratch), 0);
  // The near misses keep their tokens; "force" now belongs to the case variant only.
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE history_id = 2"), tokens_of_ls);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE token = 'force'"), 2);
  EXPECT_EQ(query_rows(scratch.db(), "SELECT cmd FROM forgotten"), (std::vector<testing::Row>{{"git push --force"}}));
  // The anchor describes the file, not the rows: reading goes on from where it was.
  EXPECT_EQ(store.load_anchor("bash"), bash_anchor);

  // A token longer than the index keeps is stored cut; its row goes all the same.
  ASSERT_TRUE(store.forget_command(LONG_TOKEN));
  EXPECT_EQ(orphan_tokens(scratch), 0);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE token LIKE 'aaaa%'"), 0);

  // Again, or a text never stored: nothing more goes, and the text is remembered once.
  const std::int64_t rows = query_int(scratch.db(), "SELECT COUNT(*) FROM history");
  ASSERT_TRUE(store.forget_command("git push --force"));
  ASSERT_TRUE(store.forget_command("rm -rf build"));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history"), rows);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM forgotten"), 3);
}

TEST(ForgetCommand, IsNeverStoredAgainFromAnySource) {
  ScratchDb scratch;
  fill(scratch.store());
  ASSERT_TRUE(scratch.store().forget_command("git push --force"));
  ASSERT_TRUE(scratch.store().forget_command("rm -rf build"));  // before it was ever stored

  // A fresh connection: what is kept out is in the file, not in the store's memory.
  HistoryStore store;
  ASSERT_TRUE(store.open_read_write(scratch.path()));
  struct Case {
    const char* what;
    const char* source;
    std::vector<HistoryRecord> records;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"the history file rewritten: same text, new timestamp", "bash",
       {make_record(10, "make"), make_record(11, "git push --force"), make_record(12, "make test")},
       {"make", "make test"}},
      {"a new source without timestamps", "cmd", {make_record(0, "git push --force"), make_record(0, "dir")}, {"dir"}},
      {"forgotten before it was stored", "fish", {make_record(5, "rm -rf build")}, {}},
      {"near misses are stored", "fish",
       {make_record(6, "git push --force "), make_record(7, "Git push --force")},
       {"git push --force ", "Git push --force"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = query_int(scratch.db(), "SELECT COUNT(*) FROM history");
    EXPECT_EQ(store.ingest_records(c.source, c.records, store.load_anchor(c.source)), c.kept.size());
    EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history"), before + static_cast<std::int64_t>(c.kept.size()));
    // The anchor still moves past a left-out command, so it is not read again.
    EXPECT_EQ(store.load_anchor(c.source).front(), c.records.back().cmd_hash);
  }
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history WHERE cmd IN ('git push --force', 'rm -rf build')"), 0);
}

TEST(ForgetCommand, AFailureChangesNothing) {
  ScratchDb scratch;
  fill(scratch.store());
  const std::vector<Stored> before = stored(scratch);
  const std::int64_t tokens = query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens");
  // The rows are found, the text remembered and the tokens deleted before a row refuses to go.
  ASSERT_TRUE(testing::exec(scratch.db(),
                            "CREATE TRIGGER keep BEFORE DELETE ON history WHEN old.source = 'zsh' "
                            "BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
  EXPECT_FALSE(scratch.store().forget_command("git push --force"));
  EXPECT_EQ(stored(scratch), before);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens"), tokens);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM forgotten"), 0);
  EXPECT_FALSE(scratch.connection().in_transaction());

  HistoryStore closed;
  EXPECT_FALSE(closed.forget_command("ls"));
}

// Another quendrel writing past the busy time-out is no failure to report: the caller keeps
// the request and tries again.
TEST(ForgetCommand, ALockedDatabaseIsToldApartAndQuietly) {
  ScratchDb scratch;
  fill(scratch.store());
  const std::vector<Stored> before = stored(scratch);
  Connection other;
  ASSERT_TRUE(other.open(scratch.connection().filename(), Access::ReadWrite));
  ASSERT_TRUE(testing::exec(other, "BEGIN IMMEDIATE"));
  bool locked = false;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(scratch.store().forget_command("git push --force", &locked));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(locked);
  EXPECT_EQ(stored(scratch), before);
  // Without asking, a caller hears of it as of any failure.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(scratch.store().forget_command("git push --force"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQLite error: database is locked\n");
  ASSERT_TRUE(testing::exec(other, "COMMIT"));
  EXPECT_TRUE(scratch.store().forget_command("git push --force", &locked));
  EXPECT_FALSE(locked);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history WHERE cmd = 'git push --force'"), 0);
}

}  // namespace
}  // namespace quendrel
