// Storing journal commands: history rows like any other, their context beside them (unknown
// as NULL), the files' progress in the same transaction, and the filters of what is never
// stored reaching the context too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/history_store.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::Row;
using testing::ScratchDb;
using testing::query_int;
using testing::query_rows;

JournalRecord journal_record(std::string source, std::int64_t ts, std::string cmd, CommandContext context) {
  // The hash stands for the whole line: here the command and the session are enough.
  return {std::move(source), {ts, cmd, command_hash(ts, cmd + "|" + context.session)}, std::move(context)};
}

CommandContext context(std::optional<std::int64_t> start, std::optional<std::int64_t> exit, std::string session,
                       std::string cwd, std::string repo = "") {
  CommandContext c;
  c.start_ms = start;
  c.duration_ms = start ? std::optional<std::int64_t>(15) : std::nullopt;
  c.exit_status = exit;
  c.host = session.empty() ? "" : "box";
  c.session = std::move(session);
  c.shell = "bash";
  c.cwd = cwd;
  c.dir_key = cwd;
  c.repo_key = std::move(repo);
  return c;
}

// The stored context of every row, texts resolved, in history order.
std::vector<Row> contexts(ScratchDb& scratch) {
  return query_rows(scratch.db(),
                    "SELECT h.source, h.ts, h.cmd, c.start_ms, c.duration_ms, c.exit_status, host.text, "
                    "session.text, shell.text, cwd.text, dir.text, repo.text "
                    "FROM history h LEFT JOIN command_context c ON c.history_id = h.id "
                    "LEFT JOIN context_text host ON host.id = c.host_id "
                    "LEFT JOIN context_text session ON session.id = c.session_id "
                    "LEFT JOIN context_text shell ON shell.id = c.shell_id "
                    "LEFT JOIN context_text cwd ON cwd.id = c.cwd_id "
                    "LEFT JOIN context_text dir ON dir.id = c.dir_id "
                    "LEFT JOIN context_text repo ON repo.id = c.repo_id ORDER BY h.id");
}

TEST(JournalIngest, StoresRowsWithTheirContextOnceAndKeepsUnknownsNull) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  const std::vector<JournalRecord> records = {
      journal_record("bash", 1700000000, "make", context(1700000000123, 2, "s1", "/src/app", "/src/app")),
      journal_record("bash", 0, "ls", context(std::nullopt, std::nullopt, "", "")),
      journal_record("bash", 1700000001, "make", context(1700000001000, 0, "s2", "/src/app/lib", "/src/app")),
  };
  const std::vector<JournalFileState> files = {{"s1.journal", 100, 7, 90, 11}, {"s2.journal", 40, 8, 40, 12}};
  ASSERT_EQ(store.ingest_journal(records, files), 3u);

  using S = std::optional<std::string>;
  const std::vector<Row> expected = {
      {S("bash"), S("1700000000"), S("make"), S("1700000000123"), S("15"), S("2"), S("box"), S("s1"), S("bash"),
       S("/src/app"), S("/src/app"), S("/src/app")},
      {S("bash"), S("0"), S("ls"), {}, {}, {}, {}, {}, S("bash"), {}, {}, {}},
      {S("bash"), S("1700000001"), S("make"), S("1700000001000"), S("15"), S("0"), S("box"), S("s2"), S("bash"),
       S("/src/app/lib"), S("/src/app/lib"), S("/src/app")},
  };
  EXPECT_EQ(contexts(scratch), expected);
  // One text per kind: the repository key is the directory key of its top, stored once.
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM context_text WHERE text = '/src/app'"), 2);  // as written, key
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM context_text WHERE text = 'box'"), 1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens"), 3);
  EXPECT_EQ(store.load_journal_files(), files);

  // The same lines again, from a copy of a file: nothing new, the files' states move on.
  const std::vector<JournalFileState> later = {{"s1.journal", 120, 9, 120, 13}, {"s1 (1).journal", 100, 7, 90, 11}};
  ASSERT_EQ(store.ingest_journal(records, later), 0u);
  EXPECT_EQ(contexts(scratch), expected);
  // In name order, bytewise: the reader walks them beside the sorted folder listing.
  EXPECT_EQ(store.load_journal_files(), (std::vector<JournalFileState>{later[1], later[0], files[1]}));
}

TEST(JournalIngest, SecretsAndForgottenCommandsLeaveNoContext) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({true, {"^vault "}})));
  ASSERT_TRUE(store.forget_command("rm -rf build"));
  const std::vector<JournalRecord> records = {
      journal_record("zsh", 1, "export GITHUB_TOKEN=ghp_0123456789abcdefghijklmnopqrstuvwxyzAB",
                     context(1000, 0, "secret-session", "/secret/place")),
      journal_record("zsh", 2, "vault write x", context(2000, 0, "s", "/vault/place")),
      journal_record("zsh", 3, "rm -rf build", context(3000, 0, "s", "/forgotten/place")),
      journal_record("zsh", 4, "ls", context(4000, 0, "s", "/home")),
  };
  ASSERT_EQ(store.ingest_journal(records, {{"s.journal", 10, 1, 10, 1}}), 1u);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history"), 1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM command_context"), 1);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM context_text WHERE text LIKE '%secret%' "
                                    "OR text LIKE '/vault%' OR text LIKE '/forgotten%'"),
            0);
  // The file has moved past them all the same.
  EXPECT_EQ(store.load_journal_files().size(), 1u);
}

TEST(JournalIngest, DeletedRowsTakeTheirContextAlong) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(store.apply_secret_filter(SecretFilter()));
  ASSERT_EQ(store.ingest_journal({journal_record("fish", 1, "git push", context(1000, 0, "a", "/r")),
                                  journal_record("fish", 2, "vault write y", context(2000, 0, "a", "/r")),
                                  journal_record("fish", 3, "ls", context(3000, 0, "a", "/r"))},
                                 {}),
            3u);
  ASSERT_TRUE(store.forget_command("git push"));
  // A filter that now catches a stored row removes it, context and all.
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({true, {"^vault "}})));
  EXPECT_EQ(query_rows(scratch.db(), "SELECT h.cmd FROM history h JOIN command_context c ON c.history_id = h.id"),
            (std::vector<Row>{{std::string("ls")}}));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM command_context"), 1);
}

TEST(JournalIngest, AFailureStoresNothingOfThePass) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(testing::exec(scratch.db(),
                            "CREATE TRIGGER refuse BEFORE INSERT ON command_context "
                            "WHEN NEW.exit_status = 99 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.ingest_journal({journal_record("bash", 1, "ok", context(1000, 0, "a", "/")),
                                  journal_record("bash", 2, "refused", context(2000, 99, "a", "/"))},
                                 {{"a.journal", 10, 1, 10, 1}}),
            std::nullopt);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM context_text"), 0);
  EXPECT_TRUE(store.load_journal_files().empty());
}

}  // namespace
}  // namespace quendrel
