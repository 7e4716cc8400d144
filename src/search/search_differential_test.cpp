// The fast searches against the reference: randomized histories (several sources, repeated
// commands, timestamps out of order, upper case, odd and invalid UTF-8 bytes, NUL bytes,
// quotes, LIKE wildcards, tokens of 0xFF bytes, far more than CANDIDATE_CAP candidates) are
// searched by reference_search_history, by search_history and by SearchSession in every kind
// (the fuzzy queries also typed and erased a key at a time), and every list must match entry
// for entry.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/search_history.h"
#include "search/search_session.h"
#include "store/history_record.h"
#include "store/history_store.h"
#include "store/test_db.h"
#include "test_support.h"

namespace quendrel {
namespace {

using namespace std::string_literals;

const std::vector<std::string> WORDS = {
    "git", "status", "commit", "push", "origin", "docker", "run", "ls", "cd", "kubectl", "get",
    "Git", "STATUS", "Push", "100%", "a_b", "axb", "C:\\tmp", "x\xff\xff", "\xff\xff", "\xff",
    "caf\xc3\xa9", "CAF\xc3\x89", "\xc3\x80", "\x80", "\xc0\x80", "it's", "\"quoted\"", "--force",
    "-m", "a=b", "x|y", "(sub)", "s", "st", "stat", "\x01\x02", "tab\tbed", "nul\0byte"s, "%_%",
    std::string(300, 'L'),  // longer than the token index keeps
    // Around the byte search's widths (8, 16, 32), so texts and matches straddle its blocks.
    std::string(7, 'q') + "z", std::string(15, 'q') + "Z", std::string(16, 'q'),
    std::string(31, 'q') + "z", std::string(33, 'q'), "q\xff" + std::string(14, 'q'),
};
const std::vector<std::string> SEPARATORS = {" ", " ", " ", "-", "/", ":", "  ", ";", "\\", "|"};
const std::vector<std::string> SOURCES = {"bash", "zsh", "cmd"};
constexpr SearchMode ALL_MODES[] = {SearchMode::Simple, SearchMode::TokenIndex, SearchMode::Fuzzy};

class RandomHistory {
 public:
  explicit RandomHistory(std::uint32_t seed) : rng_(seed) {}

  std::string command() {
    if (!made_.empty() && pick(10) < 4) return made_[pick(made_.size())];  // a repeat
    std::string cmd;
    const std::size_t words = 1 + pick(5);
    for (std::size_t i = 0; i < words; ++i) {
      if (i != 0) cmd += SEPARATORS[pick(SEPARATORS.size())];
      cmd += pick(3) == 0 ? "w" + std::to_string(pick(400)) : WORDS[pick(WORDS.size())];
    }
    made_.push_back(cmd);
    return cmd;
  }

  // A timestamp out of order more often than not, sometimes missing.
  std::int64_t ts() { return pick(8) == 0 ? 0 : static_cast<std::int64_t>(pick(1000)); }

  // Queries as typed, and the awkward ones a picker never sends but a caller might; with
  // each, whether only the fuzzy kind is asked.
  std::vector<std::pair<std::string, bool>> queries() {
    std::vector<std::string> out = {"", "s", "g", "st", "git st", "GIT ST", "it st", "--", " ",
                                    "%", "_", "\\", "a_b", "100%", "zqxjvw", "\xff", "x\xff",
                                    "caf\xc3", "\xc3\x80", "\x80", "\xef\xbf\xbd", "nul\0b"s,
                                    "w1", "w12 git", "push origin", "\"quoted", "'s", "a=b",
                                    std::string(8, 'q'), std::string(16, 'q'), std::string(17, 'q'),
                                    std::string(32, 'q') + "z", "qz", "qqqqqqqz\n"};
    out.insert(out.end(), WORDS.begin(), WORDS.end());
    for (int i = 0; i < 30 && !made_.empty(); ++i) {
      const std::string& cmd = made_[pick(made_.size())];
      const std::size_t from = pick(3) == 0 ? pick(cmd.size()) : 0;
      out.push_back(cmd.substr(from, 1 + pick(10)));
    }
    std::vector<std::pair<std::string, bool>> all;
    for (std::string& q : out) all.emplace_back(std::move(q), false);
    // The fuzzy kind's words and marks, and queries typed and erased a key at a time.
    for (const char* q : {"gcm", "g s", "!git", "'st", "^git", "us$", "^git$", "Git", "GIT !push",
                          "caf\xc3\xa9", "CAF\xc3\x89", "\xc3\xa9", "st !", "\\ ", "!", "^", "$", "a\\ b",
                          "w1 !w12", "qz$", "!s !g"}) {
      all.emplace_back(q, true);
    }
    for (const std::string typed : {"gitpush", "git stat"}) {
      for (std::size_t n = 1; n <= typed.size(); ++n) all.emplace_back(typed.substr(0, n), true);
      for (std::size_t n = typed.size(); n-- > 1;) all.emplace_back(typed.substr(0, n), true);
    }
    return all;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
  std::vector<std::string> made_;
};

class SearchDifferential : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override {
    path_ = dir_.file("quendrel.db");
    ASSERT_TRUE(writer_.open_read_write(path_));
    ASSERT_TRUE(writer_.apply_schema());
    ASSERT_TRUE(reader_.open(path_, Access::ReadOnly));
  }
  void TearDown() override {
    reader_.close();
    writer_.close();
  }

  // Stores `count` commands in batches of random size and source, as sync passes would.
  void add_history(std::size_t count) {
    while (count > 0) {
      const std::size_t batch = std::min(count, 1 + history_.pick(300));
      std::vector<HistoryRecord> records;
      for (std::size_t i = 0; i < batch; ++i) records.push_back(make_record(history_.ts(), history_.command()));
      writer_.ingest_records(SOURCES[history_.pick(SOURCES.size())], records, {});
      count -= batch;
    }
    sources_of_.clear();
    for (const testing::Row& row : testing::query_rows(writer_.connection(), "SELECT source, cmd FROM history")) {
      sources_of_[row[1].value_or("")].insert(row[0].value_or(""));
    }
  }

  // Same commands, order, ids and timestamps. For the source the reference may take any of a
  // text's rows, so it is compared where they all agree.
  // With `exact_ts` false a timestamp may be lower than the reference's, not higher.
  void expect_same(const std::vector<SearchResult>& expected, const std::vector<SearchResult>& got,
                   const std::string& what, bool exact_ts = true) {
    ASSERT_EQ(expected.size(), got.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(expected[i].cmd, got[i].cmd) << what << " #" << i;
      EXPECT_EQ(expected[i].id, got[i].id) << what << " #" << i;
      if (exact_ts) {
        EXPECT_EQ(expected[i].ts, got[i].ts) << what << " #" << i;
      } else {
        EXPECT_LE(got[i].ts, expected[i].ts) << what << " #" << i;
      }
      EXPECT_EQ(sources_of_[got[i].cmd].count(got[i].source), 1u) << what << " #" << i;
      if (sources_of_[got[i].cmd].size() == 1) {
        EXPECT_EQ(expected[i].source, got[i].source) << what;
      }
    }
  }

  void compare_all(SearchSession& session, const std::string& phase) {
    std::size_t results = 0;
    for (const auto& [query, fuzzy_only] : history_.queries()) {
      for (const SearchMode mode : ALL_MODES) {
        if (fuzzy_only && mode != SearchMode::Fuzzy) continue;
        for (const std::uint64_t limit : {std::uint64_t{7}, std::uint64_t{5000}}) {
          const std::string what = phase + " query '" + query + "' mode " +
                                   std::to_string(static_cast<int>(mode)) + " limit " + std::to_string(limit);
          const std::vector<SearchResult> expected = reference_search_history(reader_, query, limit, mode);
          expect_same(expected, search_history(reader_, query, limit, mode), what + " (stateless)");
          expect_same(expected, session.search(query, limit, mode), what + " (session)");
          EXPECT_FALSE(reader_.has_statements()) << what;
          EXPECT_FALSE(reader_.in_transaction()) << "transaction left open: " << what;
          results += expected.size();
          if (HasFatalFailure()) return;
        }
      }
    }
    EXPECT_GT(results, 0u);
  }

  testing::TempDir dir_;
  std::string path_;
  HistoryStore writer_;
  Connection reader_;
  RandomHistory history_{GetParam()};
  std::map<std::string, std::set<std::string>> sources_of_;  // text -> its sources
};

TEST_P(SearchDifferential, FastPathsGiveTheReferenceAnswers) {
  add_history(1000);
  // One copy laid out on every catch-up, one that keeps small changes aside.
  SearchSession compacting(reader_, /*min_compact_fresh=*/0);
  SearchSession keeping(reader_);
  ASSERT_TRUE(compacting.wait_until_ready());
  ASSERT_TRUE(keeping.wait_until_ready());
  compare_all(compacting, "built");
  compare_all(keeping, "built, kept aside");

  // New rows after the copies were built, repeats of old texts among them; and the index of
  // command texts that the sync thread adds.
  add_history(400);
  ASSERT_TRUE(writer_.build_indexes());
  compare_all(compacting, "caught up");
  compare_all(keeping, "caught up, kept aside");

  // Too many new rows for one keystroke: the copy is built again in the background, and
  // SQLite answers in between.
  SearchSession rebuilding(reader_, CommandSnapshot::DEFAULT_MIN_COMPACT_FRESH, /*max_catch_up_rows=*/100);
  ASSERT_TRUE(rebuilding.wait_until_ready());
  add_history(300);
  compare_all(rebuilding, "rebuilding");
  ASSERT_TRUE(rebuilding.wait_until_ready());
  compare_all(rebuilding, "rebuilt");

  // A token index not filled yet sends token queries to the substring search.
  ASSERT_TRUE(testing::exec(writer_.connection(), "DELETE FROM cmd_tokens"));
  compare_all(compacting, "no tokens");
}

TEST_P(SearchDifferential, SearchBeforeTheCopyIsReadyAnswersTheSame) {
  add_history(400);
  ASSERT_TRUE(writer_.build_indexes());
  SearchSession session(reader_);
  compare_all(session, "maybe building");
}

// The first screen's list of the newest commands, from the newest rows in every state the
// indexes can be left in: not built (a first import left at once), built part of the way, and
// built; a word index being filled changes nothing for it. Each text's latest timestamp is
// exact once the rows the table of latest timestamps has not reached are few; before, it may
// be lower (the screen does not show it), never anything else.
TEST_P(SearchDifferential, TheNewestCommandsInEveryIndexState) {
  const auto check = [&](const std::string& state, bool exact_ts) {
    for (const std::uint64_t limit : {std::uint64_t{7}, std::uint64_t{5000}}) {
      expect_same(reference_search_history(reader_, "", limit, SearchMode::Simple),
                  search_history(reader_, "", limit, SearchMode::Simple), state + " limit " + std::to_string(limit),
                  exact_ts);
    }
    SearchSession session(reader_);  // its first search, before a copy is ready
    expect_same(reference_search_history(reader_, "", 250, SearchMode::TokenIndex),
                session.search("", 250, SearchMode::TokenIndex), state + " (session)", exact_ts);
  };
  add_history(600);
  check("not built, few rows", true);
  ASSERT_TRUE(writer_.build_indexes());
  add_history(400);
  check("part of the way", true);
  add_history(2500);
  check("far behind", false);
  writer_.set_index_step_rows(1000, /*adapt=*/false);
  ASSERT_EQ(writer_.index_step(), HistoryStore::IndexStep::Partial);
  check("half built", true);
  ASSERT_TRUE(writer_.build_indexes());
  check("built", true);

  // A word index filled part of the way is not used: the substring search answers.
  ASSERT_TRUE(testing::exec(writer_.connection(), "DELETE FROM cmd_tokens"));
  ASSERT_TRUE(writer_.begin_token_backfill());
  ASSERT_EQ(writer_.index_step(), HistoryStore::IndexStep::Partial);
  check("word index being filled", true);
  SearchSession session(reader_);
  compare_all(session, "word index being filled");
  EXPECT_EQ(search_history(reader_, "git st", 250, SearchMode::TokenIndex), search_simple(reader_, "git st", 250));
}

// Texts deleted from the search screen: hidden in the session at once, before the sync
// thread's deletion is seen, the answers are already those of the history without them; and
// they stay so once the rows are gone from under the copy.
TEST_P(SearchDifferential, HiddenTextsAnswerAsIfDeleted) {
  add_history(1000);
  SearchSession session(reader_, /*min_compact_fresh=*/0);
  ASSERT_TRUE(session.wait_until_ready());
  // The texts with the most rows, and whatever differs from them only in case stays.
  std::vector<std::string> hidden;
  for (const testing::Row& row : testing::query_rows(
           writer_.connection(), "SELECT cmd FROM history GROUP BY cmd ORDER BY COUNT(*) DESC, MAX(id) DESC LIMIT 4")) {
    hidden.push_back(row[0].value_or(""));
  }
  for (const std::string& cmd : hidden) session.hide(cmd);

  struct Asked {
    std::string query;
    SearchMode mode;
    std::uint64_t limit;
    std::vector<SearchResult> answer;
  };
  std::vector<Asked> asked;
  for (const auto& [query, fuzzy_only] : history_.queries()) {
    for (const SearchMode mode : ALL_MODES) {
      if (fuzzy_only && mode != SearchMode::Fuzzy) continue;
      for (const std::uint64_t limit : {std::uint64_t{7}, std::uint64_t{5000}}) {
        asked.push_back({query, mode, limit, session.search(query, limit, mode)});
      }
    }
  }
  for (const std::string& cmd : hidden) ASSERT_TRUE(writer_.forget_command(cmd));

  SearchSession fresh(reader_);  // SQLite answers until its copy is ready
  std::size_t results = 0;
  for (const Asked& a : asked) {
    const std::string what = "query '" + a.query + "' mode " + std::to_string(static_cast<int>(a.mode)) +
                              " limit " + std::to_string(a.limit);
    const std::vector<SearchResult> expected = reference_search_history(reader_, a.query, a.limit, a.mode);
    expect_same(expected, a.answer, what + " (hidden, rows still stored)");
    expect_same(expected, session.search(a.query, a.limit, a.mode), what + " (hidden, rows gone)");
    expect_same(expected, fresh.search(a.query, a.limit, a.mode), what + " (rows gone)");
    results += expected.size();
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(results, 0u);
}

// Where the rows of one text come from several sources, the entry takes the source of its
// newest row, beside the greatest id and (in the substring search) the latest timestamp.
TEST(SearchSessionSource, NewestRowNamesTheSource) {
  testing::TempDir dir;
  HistoryStore writer;
  Connection reader;
  ASSERT_TRUE(writer.open_read_write(dir.file("quendrel.db")));
  ASSERT_TRUE(writer.apply_schema());
  ASSERT_EQ(writer.ingest_records("bash", {make_record(50, "make test")}, {}), 1u);
  ASSERT_EQ(writer.ingest_records("zsh", {make_record(10, "make test")}, {}), 1u);
  ASSERT_TRUE(writer.build_indexes());
  ASSERT_TRUE(reader.open(dir.file("quendrel.db"), Access::ReadOnly));
  {
    SearchSession session(reader);
    for (bool ready : {false, true}) {
      if (ready) {
        ASSERT_TRUE(session.wait_until_ready());
      }
      // Until the copy is ready a substring query is SQLite's GROUP BY, whose pick is its own.
      for (const char* query : {"", "make"}) {
        if (!ready && *query != '\0') continue;
        const std::vector<SearchResult> simple = session.search(query, 250, SearchMode::Simple);
        ASSERT_EQ(simple.size(), 1u) << query;
        EXPECT_EQ(simple[0].id, 2);
        EXPECT_EQ(simple[0].ts, 50);
        EXPECT_EQ(simple[0].source, "zsh") << query;
      }
      const std::vector<SearchResult> token = session.search("make", 250, SearchMode::TokenIndex);
      ASSERT_EQ(token.size(), 1u);
      EXPECT_EQ(token[0].ts, 10);  // the token path reports the row it ranked
      EXPECT_EQ(token[0].source, "zsh");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchDifferential, ::testing::Values(1u, 20261216u));

}  // namespace
}  // namespace quendrel
