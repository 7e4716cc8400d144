#include "search/search_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/search_session.h"
#include "store/history_record.h"
#include "store/history_store.h"
#include "store/test_db.h"
#include "test_support.h"

namespace quendrel {
namespace {

// A history database in a fresh temporary directory: written through a HistoryStore the way
// the sync thread writes, searched through a read-only connection the way the picker reads.
class SearchDb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("quendrel.db");
    ASSERT_TRUE(writer_.open_read_write(path));
    ASSERT_TRUE(writer_.apply_schema());
    ASSERT_TRUE(reader_.open(path, Access::ReadOnly));
  }

  void TearDown() override {
    reader_.close();
    writer_.close();
  }

  // Stores one command; rows get ids 1, 2, 3... in the order added.
  void add(const std::string& cmd, std::int64_t ts = 0, const std::string& source = "bash") {
    ASSERT_EQ(writer_.ingest_records(source, {make_record(ts, cmd)}, {}), 1u) << cmd;
  }

  // Every search must leave no statement behind, whichever path it took.
  std::vector<SearchResult> search(std::string_view query, SearchMode mode,
                                   std::uint64_t limit = 250) {
    std::vector<SearchResult> results = search_history(reader_, query, limit, mode);
    EXPECT_FALSE(reader_.has_statements()) << "statement left open: " << query;
    return results;
  }

  std::vector<std::string> commands(std::string_view query, SearchMode mode,
                                    std::uint64_t limit = 250) {
    std::vector<std::string> out;
    for (const SearchResult& r : search(query, mode, limit)) out.push_back(r.cmd);
    return out;
  }

  testing::TempDir dir_;  // outlives both connections
  HistoryStore writer_;
  Connection reader_;
};

constexpr SearchMode BOTH_MODES[] = {SearchMode::Simple, SearchMode::TokenIndex};

using Commands = std::vector<std::string>;

// The shared corpus of the table tests, oldest first.
class SearchCorpus : public SearchDb {
 protected:
  void SetUp() override {
    SearchDb::SetUp();
    std::int64_t ts = 0;
    for (const char* cmd : {"git status", "git log --stat", "ls --all", "echo 100% done",
                            "echo 1000 > C:\\tmp\\x", "GIT COMMIT -m wip", "run a_b", "run axb",
                            "cat x\xff\xffy", "git status"})
      add(cmd, ++ts);
  }
};

TEST_F(SearchCorpus, EmptyQueryListsTheNewestDistinctCommands) {
  for (SearchMode mode : BOTH_MODES) {
    EXPECT_EQ(commands("", mode, 4),
              (Commands{"git status", "cat x\xff\xffy", "run axb", "run a_b"}));
    EXPECT_EQ(commands("", mode).size(), 9u);  // ten rows, one command repeated
  }
}

TEST_F(SearchCorpus, SimpleModeMatchesLiteralSubstringsIgnoringAsciiCase) {
  struct Case {
    const char* query;
    Commands expected;
  };
  const Case cases[] = {
      {"100%", {"echo 100% done"}},      // % is a literal, not "anything"
      {"a_b", {"run a_b"}},              // _ is a literal, not "any one byte"
      {"git st", {"git status"}},        // a substring, spaces included
      {"COMMIT", {"GIT COMMIT -m wip"}},
      {"Git", {"git status", "GIT COMMIT -m wip", "git log --stat"}},  // newest first
      {"\\", {"echo 1000 > C:\\tmp\\x"}},  // \ is a literal, not an escape
      {"c:\\t", {"echo 1000 > C:\\tmp\\x"}},
      {"nothing like this", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(commands(c.query, SearchMode::Simple), c.expected) << c.query;
}

TEST_F(SearchCorpus, TokenModeAndItsFallbacks) {
  struct Case {
    const char* query;
    Commands expected;
  };
  const Case cases[] = {
      // Tokens are lower-cased on both sides; equal scores list the newest first.
      {"GIT", {"git status", "GIT COMMIT -m wip", "git log --stat"}},
      // Every query token must match a token of the same command.
      {"git st", {"git status", "git log --stat"}},
      {"com wip", {"GIT COMMIT -m wip"}},
      // Separators only: no tokens, so the substring search answers.
      {"--", {"ls --all", "git log --stat"}},
      // No stored token begins with "it": the whole query is searched as a substring.
      {"it st", {"git status"}},
      // No prefix range exists past 0xFF bytes: substring search.
      {"\xff", {"cat x\xff\xffy"}},
      // Tokens that match separately but never in one command, nor as a substring.
      {"ls wip", {}},
      {"zzz", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(commands(c.query, SearchMode::TokenIndex), c.expected) << c.query;
}

TEST_F(SearchCorpus, LimitBoundsTheListInBothModes) {
  for (SearchMode mode : BOTH_MODES) {
    EXPECT_EQ(commands("git", mode, 2).size(), 2u);
    EXPECT_EQ(commands("--", mode, 1), (Commands{"ls --all"}));
  }
}

TEST_F(SearchCorpus, NoConnectionOrZeroLimitRunsNothing) {
  testing::StatementCounter statements(reader_, "");
  Connection closed;
  for (SearchMode mode : BOTH_MODES) {
    for (const char* query : {"", "git", "--"}) {
      EXPECT_TRUE(search_history(closed, query, 250, mode).empty()) << query;
      EXPECT_TRUE(search_history(reader_, query, 0, mode).empty()) << query;
    }
  }
  EXPECT_TRUE(search_simple(closed, "git", 250).empty());
  EXPECT_EQ(statements.take(), 0);

  // The counter does see real searches.
  EXPECT_FALSE(search("git", SearchMode::TokenIndex).empty());
  EXPECT_GT(statements.take(), 0);
}

// Queries typed beyond ASCII reach the search as UTF-8 and find their bytes in both modes;
// only ASCII letters are folded.
TEST_F(SearchDb, Utf8QueriesFindTheirBytesInBothModes) {
  const std::string greeting = "echo h\xc3\xa9llo w\xc3\xb6rld \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89";
  const std::string world = "echo world";
  add(greeting, 1);
  add(world, 2);
  add("cat \xc3\x96l.txt", 3);
  struct Case {
    const char* query;
    Commands expected;
  };
  const Case cases[] = {
      {"w\xc3\xb6", {greeting}},                      // wö
      {"W\xc3\xb6", {greeting}},                      // the ASCII letter folds
      {"\xe4\xbd\xa0\xe5\xa5\xbd", {greeting}},       // 你好, a whole token
      {"\xe4\xbd\xa0", {greeting}},                  // 你, a token prefix
      {"\xf0\x9f\x8e\x89", {greeting}},              // 🎉
      {"w", {world, greeting}},
      {"\xc3\x96l", {"cat \xc3\x96l.txt"}},            // Öl
      {"\xc3\xb6l", {}},                              // öl: no folding beyond ASCII
  };
  for (SearchMode mode : BOTH_MODES) {
    for (const Case& c : cases) {
      EXPECT_EQ(commands(c.query, mode), c.expected)
          << ::testing::PrintToString(std::string(c.query)) << " mode " << static_cast<int>(mode);
    }
  }
}

TEST_F(SearchDb, RepeatedCommandIsListedOnceWithItsNewestRow) {
  add("make test", 50, "zsh");
  add("make test", 20, "bash");  // newer row, older timestamp
  add("make build", 30, "zsh");

  const std::vector<SearchResult> token = search("make test", SearchMode::TokenIndex);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0], (SearchResult{2, 20, "bash", "make test"}));

  // The substring search groups all rows of a text: greatest id and greatest timestamp.
  const std::vector<SearchResult> simple = search("make t", SearchMode::Simple);
  ASSERT_EQ(simple.size(), 1u);
  EXPECT_EQ(simple[0].id, 2);
  EXPECT_EQ(simple[0].ts, 50);
  EXPECT_EQ(simple[0].cmd, "make test");

  const std::vector<SearchResult> recent = search("", SearchMode::TokenIndex);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0], (SearchResult{3, 30, "zsh", "make build"}));
  EXPECT_EQ(recent[1].id, 2);
  EXPECT_EQ(recent[1].ts, 50);
}

// A command that a shell's history file and its journal both hold is one result, on every
// path: each search kind, the empty query, and the session's copy before and after it is
// ready.
TEST_F(SearchDb, ACommandFromAHistoryFileAndAJournalIsOneResult) {
  add("cargo build", 1700000000, "zsh");
  add("make deploy", 1700000001, "zsh");
  JournalRecord journal{"zsh", make_record(1700000002, "make deploy"), {}};
  journal.record.cmd_hash = command_hash(journal.record.ts, "qj1 line of make deploy");
  journal.context.start_ms = 1700000002500;
  journal.context.session = "s";
  ASSERT_EQ(writer_.ingest_journal({journal}, {}), 1u);
  ASSERT_TRUE(writer_.build_indexes());

  const auto count = [](const std::vector<SearchResult>& results) {
    return std::count_if(results.begin(), results.end(),
                         [](const SearchResult& r) { return r.cmd == "make deploy"; });
  };
  for (const SearchMode mode : BOTH_MODES) {
    for (const char* query : {"", "make", "deploy", "make deploy"}) {
      EXPECT_EQ(count(search(query, mode)), 1) << query;
    }
  }
  SearchSession session(reader_);
  for (const bool ready : {false, true}) {
    if (ready) {
      ASSERT_TRUE(session.wait_until_ready());
    }
    for (const SearchMode mode : BOTH_MODES) {
      for (const char* query : {"", "make", "deploy"}) {
        EXPECT_EQ(count(session.search(query, 250, mode)), 1) << query << (ready ? " (copy ready)" : "");
      }
    }
  }
}

TEST_F(SearchDb, BetterScoreFirstThenNewest) {
  add("git status");      // 1: 200 for "git st"
  add("git log --stat");  // 2: 155
  add("git stash");       // 3: 200, newer than 1
  EXPECT_EQ(commands("git st", SearchMode::TokenIndex),
            (Commands{"git stash", "git status", "git log --stat"}));
}

TEST_F(SearchDb, UnmatchedCandidatesStillFollowTheMatchedOnes) {
  // Both tokens are in the index, but b lies too far from a to score.
  std::string far = "a ";
  for (int i = 0; i < 2100; ++i) far += "x ";
  far += "b";
  add("a b older");
  add(far);  // newest, yet unmatched
  add("b then a");
  EXPECT_EQ(commands("a b", SearchMode::TokenIndex), (Commands{"a b older", "b then a", far}));
}

TEST_F(SearchDb, OnlyTheNewestCandidatesAreRanked) {
  add("deploy web");  // the best possible match for "deploy web", but the oldest
  std::vector<HistoryRecord> records;
  for (int i = 0; i < 300; ++i)
    records.push_back(make_record(0, "deploy web" + std::to_string(i) + " now"));
  ASSERT_EQ(writer_.ingest_records("bash", records, {}), records.size());

  const std::vector<SearchResult> results = search("deploy web", SearchMode::TokenIndex, 1000);
  ASSERT_EQ(results.size(), CANDIDATE_CAP);
  const auto oldest = std::min_element(
      results.begin(), results.end(),
      [](const SearchResult& a, const SearchResult& b) { return a.id < b.id; });
  EXPECT_EQ(oldest->id, 301 - static_cast<std::int64_t>(CANDIDATE_CAP) + 1);
  EXPECT_EQ(results.front().id, 301);  // equal scores: newest first

  // The limit cuts the ranked list, not the candidates.
  EXPECT_EQ(search("deploy web", SearchMode::TokenIndex, 10).size(), 10u);
}

TEST_F(SearchDb, WorkIsBoundedPerQueryToken) {
  std::vector<HistoryRecord> records;
  for (int i = 0; i < 400; ++i)
    records.push_back(make_record(0, "kubectl get pod-" + std::to_string(i)));
  ASSERT_EQ(writer_.ingest_records("bash", records, {}), records.size());

  testing::StatementCounter prefix_runs(reader_, "token >= ?1");
  EXPECT_EQ(search("kubectl get pod", SearchMode::TokenIndex).size(), CANDIDATE_CAP);
  EXPECT_EQ(prefix_runs.take(), 3);
  // The first token without candidates ends the lookups.
  EXPECT_TRUE(search("zzz kubectl get", SearchMode::TokenIndex).empty());
  EXPECT_EQ(prefix_runs.take(), 1);

  testing::StatementCounter fetches(reader_, "WHERE id =");
  search("kubectl", SearchMode::TokenIndex);
  EXPECT_EQ(fetches.take(), static_cast<int>(CANDIDATE_CAP));
}

TEST_F(SearchDb, RankingPreferences) {
  // Each pair is stored better-first, so the newer, worse one can only lose on score.
  struct Case {
    const char* query;
    const char* better;
    const char* worse;
  };
  const Case cases[] = {
      {"git st", "git status", "git log --stat"},
      {"git log", "git log", "git logs"},
      {"docker run", "docker run alpine", "docker compose run"},
      {"cargo build", "cargo build --release", "build cargo"},
  };
  for (const Case& c : cases) {
    add(c.better);
    add(c.worse);
  }
  for (const Case& c : cases) {
    const Commands found = commands(c.query, SearchMode::TokenIndex);
    const auto better = std::find(found.begin(), found.end(), c.better);
    const auto worse = std::find(found.begin(), found.end(), c.worse);
    ASSERT_NE(better, found.end()) << c.query;
    ASSERT_NE(worse, found.end()) << c.query;
    EXPECT_LT(better, worse) << c.query;
  }
}

}  // namespace
}  // namespace quendrel
