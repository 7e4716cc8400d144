// Each filter mode over a fixed history with context: a main repository and a linked worktree
// of it, one Windows directory in the spellings of cmd.exe, PowerShell and Git Bash, a command
// from a history file without context, and failed commands. The place the screen was opened
// in is given in several spellings too; SQLite and the in-memory copy must list the same.
#include "search/filter_scope.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "search/search_history.h"
#include "search/search_session.h"
#include "store/history_store.h"
#include "store/journal_records.h"
#include "test_support.h"

namespace quendrel {
namespace {

struct FixtureRow {
  const char* cmd;
  const char* cwd;  // as the shell wrote it; null: a history file's command, without context
  PathStyle style;  // how the reader took the spelling
  const char* repo;  // the repository key the reader found; "" for none
  const char* session;
  const char* host;
  std::optional<std::int64_t> exit_status;
};

// Row ids are 1, 2, 3... in this order.
const FixtureRow ROWS[] = {
    {"make", "/home/u/app", PathStyle::Posix, "/home/u/app", "s1", "desk", 0},
    {"make test", "/home/u/app-feature", PathStyle::Posix, "/home/u/app", "s2", "desk", 2},
    {"make", "/home/u/app-feature/", PathStyle::Posix, "/home/u/app", "s2", "desk", 0},
    {"git status", "C:\\Work\\App", PathStyle::Windows, "c:\\work\\app", "w1", "laptop", 0},
    {"git pull", "Microsoft.PowerShell.Core\\FileSystem::C:\\work\\APP\\", PathStyle::Windows, "c:\\work\\app", "w1",
     "laptop", 1},
    {"dir", "/c/work/app", PathStyle::Windows, "c:\\work\\app", "w2", "laptop", std::nullopt},
    {"cargo build", nullptr, PathStyle::Posix, "", "", "", std::nullopt},
    {"make", "/tmp", PathStyle::Posix, "", "s1", "desk", 1},
    {"make test", "/home/u/app/src", PathStyle::Posix, "/home/u/app", "s1", "desk", 0},
};

// The file system the screen's own repository walk sees: the main repository, its worktree,
// and the Windows one.
GitProbe fake_tree(std::map<std::string, std::optional<std::string>> entries) {
  auto tree = std::make_shared<std::map<std::string, std::optional<std::string>>>(std::move(entries));
  GitProbe probe;
  probe.entry = [tree](const std::string& path) {
    const auto it = tree->find(path);
    if (it == tree->end()) return GitProbe::Entry::None;
    return it->second ? GitProbe::Entry::File : GitProbe::Entry::Directory;
  };
  probe.read_text = [tree](const std::string& path) -> std::optional<std::string> {
    const auto it = tree->find(path);
    return it == tree->end() ? std::nullopt : it->second;
  };
  return probe;
}

struct Case {
  FilterMode mode;
  const char* cwd;
  PathStyle style;
  bool hide_failed;
  const char* query;
  SearchMode kind;
  // The texts listed, each with the id of the row it stands for, best first.
  std::vector<std::pair<const char*, std::int64_t>> expected;
};

class FilterTable : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("quendrel.db");
    ASSERT_TRUE(writer_.open_read_write(path_));
    ASSERT_TRUE(writer_.apply_schema());
    std::int64_t line = 0;
    for (const FixtureRow& row : ROWS) {
      const HistoryRecord record = make_record(1700000000 + line, row.cmd);
      if (row.cwd == nullptr) {
        ASSERT_EQ(writer_.ingest_records("bash", {record}, {}), 1u);
      } else {
        JournalRecord r{"bash", record, {}};
        r.record.cmd_hash = command_hash(record.ts, std::string(row.cmd) + std::to_string(line));
        r.context.cwd = row.cwd;
        r.context.dir_key = directory_key(row.cwd, row.style);
        r.context.repo_key = row.repo;
        r.context.session = row.session;
        r.context.host = row.host;
        r.context.exit_status = row.exit_status;
        ASSERT_EQ(writer_.ingest_journal({r}, {}), 1u);
      }
      ++line;
    }
    ASSERT_TRUE(writer_.build_indexes());
    ASSERT_TRUE(reader_.open(path_, Access::ReadOnly));
  }
  void TearDown() override {
    reader_.close();
    writer_.close();
  }

  FilterScope scope(const char* cwd, PathStyle style) const {
    SearchPlace place{cwd, "s1", "desk"};
    if (style == PathStyle::Windows) {
      place.session = "w1";
      place.host = "laptop";
      return FilterScope(place, RepositoryFinder(fake_tree({{"c:\\work\\app\\.git", std::nullopt}}), style), style);
    }
    return FilterScope(place,
                       RepositoryFinder(fake_tree({{"/home/u/app/.git", std::nullopt},
                                                   {"/home/u/app-feature/.git",
                                                    "gitdir: /home/u/app/.git/worktrees/app-feature\n"},
                                                   {"/home/u/app/.git/worktrees/app-feature/commondir", "../..\n"}}),
                                        style),
                       style);
  }

  testing::TempDir dir_;
  std::string path_;
  HistoryStore writer_;
  Connection reader_;
};

using P = PathStyle;
using M = FilterMode;
constexpr SearchMode SIMPLE = SearchMode::Simple;
constexpr SearchMode TOKEN = SearchMode::TokenIndex;
constexpr SearchMode FUZZY = SearchMode::Fuzzy;

TEST_F(FilterTable, EachModeListsItsRowsOnEveryPath) {
  const Case cases[] = {
      // Every row; then without the failed ones, a text standing for its newest good row.
      {M::All, "/home/u/app", P::Posix, false, "", SIMPLE,
       {{"make test", 9}, {"make", 8}, {"cargo build", 7}, {"dir", 6}, {"git pull", 5}, {"git status", 4}}},
      {M::All, "/home/u/app", P::Posix, true, "", SIMPLE,
       {{"make test", 9}, {"cargo build", 7}, {"dir", 6}, {"git status", 4}, {"make", 3}}},
      // A directory and its spellings; a subdirectory is another place.
      {M::Directory, "/home/u/app", P::Posix, false, "", SIMPLE, {{"make", 1}}},
      {M::Directory, "/home/u//app/./", P::Posix, false, "", SIMPLE, {{"make", 1}}},
      {M::Directory, "/home/u/app-feature", P::Posix, false, "", TOKEN, {{"make", 3}, {"make test", 2}}},
      {M::Directory, "/home/u/app-feature", P::Posix, true, "", SIMPLE, {{"make", 3}}},
      {M::Directory, "/home/u/app-feature", P::Posix, false, "test", TOKEN, {{"make test", 2}}},
      {M::Directory, "/home/u/elsewhere", P::Posix, false, "", SIMPLE, {}},
      // The repository from its main directory, a subdirectory and its worktree; outside any
      // repository it is the directory.
      {M::Repository, "/home/u/app", P::Posix, false, "", SIMPLE, {{"make test", 9}, {"make", 3}}},
      {M::Repository, "/home/u/app-feature/", P::Posix, false, "", SIMPLE, {{"make test", 9}, {"make", 3}}},
      {M::Repository, "/home/u/app/src", P::Posix, true, "mak", TOKEN, {{"make test", 9}, {"make", 3}}},
      {M::Repository, "/tmp", P::Posix, false, "", SIMPLE, {{"make", 8}}},
      // One Windows directory however the shell spelled it, here or in the journal.
      {M::Directory, "c:\\work\\app\\", P::Windows, false, "", SIMPLE,
       {{"dir", 6}, {"git pull", 5}, {"git status", 4}}},
      {M::Directory, "/c/work/app", P::Windows, false, "git", TOKEN, {{"git pull", 5}, {"git status", 4}}},
      {M::Directory, "FileSystem::C:\\WORK\\App", P::Windows, true, "", SIMPLE, {{"dir", 6}, {"git status", 4}}},
      {M::Repository, "C:\\Work\\App\\src", P::Windows, false, "", SIMPLE,
       {{"dir", 6}, {"git pull", 5}, {"git status", 4}}},
      // The session and the host the scope was made with.
      {M::Session, "/home/u/app", P::Posix, false, "", SIMPLE, {{"make test", 9}, {"make", 8}}},
      {M::Session, "/home/u/app", P::Posix, true, "", SIMPLE, {{"make test", 9}, {"make", 1}}},
      {M::Session, "c:\\", P::Windows, false, "", SIMPLE, {{"git pull", 5}, {"git status", 4}}},
      {M::Host, "/", P::Posix, false, "", SIMPLE, {{"make test", 9}, {"make", 8}}},
      {M::Host, "c:\\", P::Windows, true, "", SIMPLE, {{"dir", 6}, {"git status", 4}}},
      {M::Host, "c:\\", P::Windows, false, "status", SIMPLE, {{"git status", 4}}},
      // Fuzzy matches of equal rank in the order of their newest row in the mode: in the
      // worktree "make" ran last, though "make test" ran later elsewhere.
      {M::All, "/home/u/app", P::Posix, false, "mk", FUZZY, {{"make test", 9}, {"make", 8}}},
      {M::Directory, "/home/u/app-feature", P::Posix, false, "mk", FUZZY, {{"make", 3}, {"make test", 2}}},
      {M::Host, "/", P::Posix, true, "mk", FUZZY, {{"make test", 9}, {"make", 3}}},
      {M::Directory, "/c/work/app", P::Windows, true, "gt", FUZZY, {{"git status", 4}}},
      {M::Session, "/home/u/app", P::Posix, false, "!test", FUZZY, {{"make", 8}}},
  };
  SearchSession session(reader_, /*min_compact_fresh=*/0);
  ASSERT_TRUE(session.wait_until_ready());
  for (const Case& c : cases) {
    const RowFilter filter = scope(c.cwd, c.style).row_filter(c.mode, c.hide_failed);
    const std::string what = std::string(filter_mode_word(c.mode)) + " from '" + c.cwd + "'" +
                             (c.hide_failed ? " without failed" : "") + " query '" + c.query + "'";
    const std::vector<std::pair<std::string, std::vector<SearchResult>>> answers = {
        {"reference", reference_search_history(reader_, c.query, 250, c.kind, filter)},
        {"SQLite", search_history(reader_, c.query, 250, c.kind, filter)},
        {"copy", session.search(c.query, 250, c.kind, filter)},
    };
    for (const auto& [path, results] : answers) {
      std::vector<std::pair<std::string, std::int64_t>> got;
      for (const SearchResult& r : results) got.emplace_back(r.cmd, r.id);
      std::vector<std::pair<std::string, std::int64_t>> expected;
      for (const auto& [cmd, id] : c.expected) expected.emplace_back(cmd, id);
      EXPECT_EQ(got, expected) << what << " (" << path << ")";
    }
  }
}

// What the screen can filter by: a scope without a directory, session or host has nothing for
// those modes, and its filters admit nothing rather than everything.
TEST_F(FilterTable, AModeWithoutItsValueListsNothing) {
  const FilterScope empty(SearchPlace{}, RepositoryFinder(fake_tree({}), PathStyle::Posix), PathStyle::Posix);
  for (const FilterMode mode : {M::Directory, M::Repository, M::Session, M::Host}) {
    EXPECT_FALSE(empty.knows(mode)) << filter_mode_word(mode);
    const RowFilter filter = empty.row_filter(mode, false);
    EXPECT_FALSE(filter.admits_all()) << filter_mode_word(mode);
    EXPECT_TRUE(reference_search_history(reader_, "", 250, SIMPLE, filter).empty()) << filter_mode_word(mode);
  }
  EXPECT_TRUE(empty.knows(M::All));
  EXPECT_TRUE(empty.outside_repository());
  const FilterScope windows = scope("/c/work/app", P::Windows);
  EXPECT_EQ(windows.directory_key(), "c:\\work\\app");
  EXPECT_EQ(windows.repository_key(), "c:\\work\\app");
}

}  // namespace
}  // namespace quendrel
