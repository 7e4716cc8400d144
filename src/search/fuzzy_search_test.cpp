// The fuzzy kind over a small fixed history, as a user types: what comes first, what is left
// out. Each query is answered by SQLite (search_history) and by the in-memory copy
// (SearchSession), which must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/command_snapshot.h"
#include "search/entry_filter.h"
#include "search/fuzzy_ranking.h"
#include "search/search_history.h"
#include "search/search_session.h"
#include "store/history_record.h"
#include "store/history_store.h"
#include "store/transaction.h"
#include "test_support.h"

namespace quendrel {
namespace {

// Oldest first: later rows are newer.
const std::vector<std::string> HISTORY = {
    "git commit -am \"fix parser\"",
    "git checkout main",
    "gcc -c main.c -o main.o",
    "docker rm -f web",
    "docker run --rm -it alpine",
    "kubectl get pods -n staging",
    "kubectl get services",
    "make test",
    "cat Makefile",
    "echo caf\xc3\xa9 au lait",
    "echo CAF\xc3\x89",
    "ls ~/src/quendrel",
    "vim src/search/fuzzy_match.cpp",
    "git status",
    "ssh -t -a -t build01",  // "stat" scattered over word starts: outscores "git status" by points
    "git stash",
    "cd /etc/nginx",
    "grep -rn TODO src",
};

class FuzzySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("quendrel.db");
    ASSERT_TRUE(writer_.open_read_write(path));
    ASSERT_TRUE(writer_.apply_schema());
    for (std::size_t i = 0; i < HISTORY.size(); ++i) {
      ASSERT_EQ(writer_.ingest_records("bash", {make_record(static_cast<std::int64_t>(100 + i), HISTORY[i])}, {}), 1u);
    }
    ASSERT_TRUE(reader_.open(path, Access::ReadOnly));
  }
  void TearDown() override {
    reader_.close();
    writer_.close();
  }

  testing::TempDir dir_;
  HistoryStore writer_;
  Connection reader_;
};

std::vector<std::string> commands_of(const std::vector<SearchResult>& results) {
  std::vector<std::string> out;
  for (const SearchResult& r : results) out.push_back(r.cmd);
  return out;
}

TEST_F(FuzzySearch, FirstResultsAsAFuzzyFindersUsersExpect) {
  struct Case {
    const char* name;
    std::string query;
    std::string first;                 // empty: nothing matches
    std::vector<std::string> absent;   // must not be listed
  };
  const std::vector<Case> cases = {
      {"initials across words", "gcam", "git commit -am \"fix parser\"", {"git checkout main"}},
      {"initials beat a newer looser match", "dkrm", "docker rm -f web", {}},
      {"three words", "kgp", "kubectl get pods -n staging", {"kubectl get services"}},
      {"a word typed whole", "kubectl", "kubectl get services", {}},
      {"two words", "git st", "git stash", {"make test"}},
      {"a capital makes the term case-sensitive", "Make", "cat Makefile", {"make test"}},
      {"without one either case matches", "make", "cat Makefile", {}},
      {"exact term", "'ain", "gcc -c main.c -o main.o", {"docker run --rm -it alpine"}},
      {"the same letters as a plain term also match scattered", "ain", "gcc -c main.c -o main.o", {}},
      {"prefix term", "^git", "git stash", {"vim src/search/fuzzy_match.cpp"}},
      {"suffix term", "cpp$", "vim src/search/fuzzy_match.cpp", {}},
      {"whole command", "^make\\ test$", "make test", {"cat Makefile"}},
      {"negated term alone", "!git", "grep -rn TODO src", {"git stash", "git status"}},
      {"negated term beside another", "git !stash", "git status", {"git stash"}},
      {"non-ASCII letters fold their case", "caf\xc3\xa9", "echo CAF\xc3\x89", {}},
      {"a non-ASCII capital is case-sensitive", "CAF\xc3\x89", "echo CAF\xc3\x89", {"echo caf\xc3\xa9 au lait"}},
      {"non-ASCII letters scattered", "cf\xc3\xa9", "echo CAF\xc3\x89", {}},
      {"a non-ASCII letter matches a character, not a byte", "\xc3\xa8", "", {}},
      {"an exact match beats a scattered one with more points", "stat", "git status", {}},
      {"after a slash or a dot", "sfm", "vim src/search/fuzzy_match.cpp", {}},
      {"nothing", "zqxj", "", {}},
  };
  SearchSession session(reader_);
  ASSERT_TRUE(session.wait_until_ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> sqlite = commands_of(search_history(reader_, c.query, 250, SearchMode::Fuzzy));
    const std::vector<std::string> copy = commands_of(session.search(c.query, 250, SearchMode::Fuzzy));
    EXPECT_EQ(sqlite, copy) << c.query;
    if (c.first.empty()) {
      EXPECT_TRUE(copy.empty()) << c.query;
      continue;
    }
    ASSERT_FALSE(copy.empty()) << c.query;
    EXPECT_EQ(copy.front(), c.first) << c.query;
    for (const std::string& absent : c.absent) {
      EXPECT_EQ(std::count(copy.begin(), copy.end(), absent), 0) << c.query << ": " << absent;
    }
  }
  // The scattered match is still listed, under the exact one.
  const std::vector<std::string> stat = commands_of(session.search("stat", 250, SearchMode::Fuzzy));
  ASSERT_EQ(stat.size(), 2u);
  EXPECT_EQ(stat[1], "ssh -t -a -t build01");
}

// Typing and erasing a query goes through the remembered scans; the answers stay those of a
// fresh search, also when new rows arrive between two keystrokes.
TEST_F(FuzzySearch, TypingAndErasingAnswersAsAFreshSearch) {
  SearchSession session(reader_);
  ASSERT_TRUE(session.wait_until_ready());
  const std::vector<std::string> typed = {"g", "gi", "git", "git ", "git s", "git st", "git sta", "git st",
                                          "git s", "git !s", "git !st", "gi", "gc", "gca", "gcam", "gca",
                                          "'m", "'ma", "'mai", "^", "^d", "^do", "^d", "", "k", "kg", "kgp"};
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (i == typed.size() / 2) {
      ASSERT_EQ(writer_.ingest_records("zsh", {make_record(500, "git stage -p"), make_record(501, "make test")}, {}),
                2u);
    }
    for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{250}}) {
      EXPECT_EQ(session.search(typed[i], limit, SearchMode::Fuzzy),
                search_history(reader_, typed[i], limit, SearchMode::Fuzzy))
          << "'" << typed[i] << "' limit " << limit;
    }
  }
  // The same query once more after a deletion on the screen: not the answer given before.
  const std::vector<SearchResult> before = session.search("git st", 250, SearchMode::Fuzzy);
  ASSERT_FALSE(before.empty());
  session.hide(before.front().cmd);
  std::vector<SearchResult> expected = before;
  expected.erase(expected.begin());
  EXPECT_EQ(session.search("git st", 250, SearchMode::Fuzzy), expected);
}

// A narrowed list starts from a floor, the worst rank it will end with at least, taken from
// the texts that ranked best before: only texts the list may show count, or with the best
// ones hidden the floor would keep out the texts that take their places.
TEST_F(FuzzySearch, AFloorCountsOnlyTextsTheListMayShow) {
  CommandSnapshot snapshot;
  {
    const ReadTransaction transaction(reader_);
    ASSERT_TRUE(snapshot.build(reader_));
  }
  const std::vector<std::string> hidden = {"git commit -am \"fix parser\"", "git checkout main"};
  const EntryFilter filter(snapshot, hidden);
  FuzzyRanking ranking(FuzzyRanking::FIRST_STRETCH_UNITS, FuzzyRanking::MIN_SHARED_UNITS, /*floor_min_hits=*/1);
  for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    ranking.forget();
    for (const std::string query : {"g", "gc", "gca", "gcam", "s", "st", "sta", "stat"}) {
      std::vector<std::string> expected =
          commands_of(search_history(reader_, query, limit + hidden.size(), SearchMode::Fuzzy));
      std::erase_if(expected, [&](const std::string& cmd) {
        return std::find(hidden.begin(), hidden.end(), cmd) != hidden.end();
      });
      expected.resize(std::min(expected.size(), limit));
      std::vector<std::string> got;
      for (const std::uint32_t index : ranking.rank(snapshot, query, limit, filter)) {
        got.emplace_back(snapshot.original(snapshot.entry(index)));
      }
      EXPECT_EQ(got, expected) << "'" << query << "' limit " << limit;
    }
  }
}

// Scans shared with the helper thread, on a history just big enough for them: the same
// answers as SQLite's, whatever the split, with lists that fill and texts kept out by the
// bound of a full list.
TEST_F(FuzzySearch, ScansSharedWithTheHelperAnswerTheSame) {
  const std::vector<std::string> words = {"git", "status", "commit", "-am", "docker", "rm", "run", "kubectl",
                                          "get", "pods", "src/search", "Makefile", "caf\xc3\xa9", "--force",
                                          "gitst", "a_b", "x.y", "st", "fooBar", "getPods", "gitStatus", "kubeCtl"};
  std::uint32_t seed = 12345;
  const auto pick = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };
  for (int batch = 0; batch < 30; ++batch) {
    std::vector<HistoryRecord> records;
    for (int i = 0; i < 100; ++i) {
      std::string cmd;
      for (std::size_t w = 0, count = 1 + pick(5); w < count; ++w) {
        cmd += (w == 0 ? "" : " ") + words[pick(words.size())] + (pick(3) == 0 ? std::to_string(pick(50)) : "");
      }
      records.push_back(make_record(static_cast<std::int64_t>(pick(1000)), cmd));
    }
    writer_.ingest_records(batch % 2 == 0 ? "bash" : "zsh", records, {});
  }
  CommandSnapshot snapshot;
  {
    const ReadTransaction transaction(reader_);
    ASSERT_TRUE(snapshot.build(reader_));
  }
  const std::vector<std::string> hidden;
  const EntryFilter filter(snapshot, hidden);
  FuzzyRanking shared(/*first_stretch=*/3, /*min_shared=*/4);
  // Also with a floor under every narrowed list, while the fixed history's texts (often the
  // best of a query) are hidden: a floor counted from a hidden text would keep out one that
  // belongs in the list.
  const EntryFilter filter_hiding(snapshot, HISTORY);
  FuzzyRanking floored(/*first_stretch=*/3, /*min_shared=*/4, /*floor_min_hits=*/1);
  const std::vector<std::string> typed = {"g", "gi", "git", "gits", "gitst", "gits", "git", "gc", "gca", "gcam",
                                          "d", "dk", "dkr", "dkrm", "k", "kg", "kgp", "s", "st", "st !git",
                                          "'st", "^git", "rm$", "M", "Ma", "caf\xc3\xa9", "x",
                                          // camel humps, which only the text as stored shows
                                          "fb", "gp", "gs", "gst", "kc"};
  for (const int round : {0, 1}) {
    if (round == 1) {  // new rows: what the scans knew is dropped
      ASSERT_EQ(writer_.ingest_records("bash", {make_record(1, "git stash pop"), make_record(2, "gcam")}, {}), 2u);
      const ReadTransaction transaction(reader_);
      ASSERT_TRUE(snapshot.catch_up(reader_));
    }
    for (const std::string& query : typed) {
      for (const std::size_t limit : {std::size_t{5}, std::size_t{250}}) {
        std::vector<std::string> got;
        for (const std::uint32_t index : shared.rank(snapshot, query, limit, filter)) {
          got.emplace_back(snapshot.original(snapshot.entry(index)));
        }
        EXPECT_EQ(got, commands_of(search_history(reader_, query, limit, SearchMode::Fuzzy)))
            << "'" << query << "' limit " << limit << " round " << round;

        std::vector<std::string> expected =
            commands_of(search_history(reader_, query, limit + HISTORY.size(), SearchMode::Fuzzy));
        std::erase_if(expected, [](const std::string& cmd) {
          return std::find(HISTORY.begin(), HISTORY.end(), cmd) != HISTORY.end();
        });
        expected.resize(std::min(expected.size(), limit));
        got.clear();
        for (const std::uint32_t index : floored.rank(snapshot, query, limit, filter_hiding)) {
          got.emplace_back(snapshot.original(snapshot.entry(index)));
        }
        EXPECT_EQ(got, expected) << "floored: '" << query << "' limit " << limit << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace quendrel
