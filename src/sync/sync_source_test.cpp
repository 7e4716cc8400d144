#include "sync/sync_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/test_db.h"
#include "sync/fake_history_file.h"
#include "sync/history_reader.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::FakeHistoryFile;

class SyncSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.open_read_write(dir_.file("quendrel.db")));
    ASSERT_TRUE(store_.apply_schema());
  }

  // Syncs `source` from a file holding `text`; `fail_at` makes the read of that byte fail.
  std::size_t sync_text(const SourceSpec& source, const std::string& text, std::int64_t fail_at = -1) {
    const HistoryFileOpener open = [&](const std::string&) {
      auto file = std::make_unique<FakeHistoryFile>(text, nullptr);
      file->fail_at = fail_at;
      return std::unique_ptr<HistoryFile>(std::move(file));
    };
    return sync_source(store_, source, no_cancel_, open);
  }

  testing::TempDir dir_;
  HistoryStore store_;
  const std::atomic<bool> no_cancel_{false};
};

std::string bash_history(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) {
    text += "#" + std::to_string(1600000000 + i) + "\ncommand " + std::to_string(i) + "\n";
  }
  return text;
}

// A command the secret filter leaves out still moves the anchor: the next pass finds it at
// the end of the file and reads no further back than one chunk (after the few bytes at the
// start that say whether the file has timestamps).
TEST_F(SyncSourceTest, SkippedSecretMovesTheAnchor) {
  ASSERT_TRUE(store_.apply_secret_filter(SecretFilter::builtin()));
  const SourceSpec source{"bash", HistoryFormat::Bash, "bash_history"};
  const std::string text = bash_history(0, 1000) + "#1700000000\nexport API_KEY=abc123\n";
  ASSERT_GT(text.size(), 4u * READ_CHUNK_SIZE);
  testing::FileStats stats;
  const HistoryFileOpener open = [&](const std::string&) {
    return std::unique_ptr<HistoryFile>(std::make_unique<FakeHistoryFile>(text, &stats));
  };
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open), 1000u);
  EXPECT_EQ(store_.load_anchor("bash").front(), command_hash(1700000000, "export API_KEY=abc123"));

  stats.reads = 0;
  stats.bytes_read = 0;
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open), 0u);
  EXPECT_EQ(stats.reads.load(), 2);
  EXPECT_LE(stats.bytes_read.load(), READ_CHUNK_SIZE + 64);
}

TEST_F(SyncSourceTest, StoresOnlyWhatIsNewEachPass) {
  const SourceSpec source{"bash", HistoryFormat::Bash, dir_.file("bash_history")};
  testing::write_file(source.path, bash_history(0, 5));
  EXPECT_EQ(sync_source(store_, source, no_cancel_), 5u);
  const std::vector<std::int64_t> anchor = store_.load_anchor("bash");
  EXPECT_EQ(anchor, (std::vector<std::int64_t>{command_hash(1600000004, "command 4"),
                                               command_hash(1600000003, "command 3"),
                                               command_hash(1600000002, "command 2")}));

  EXPECT_EQ(sync_source(store_, source, no_cancel_), 0u);
  testing::write_file(source.path, bash_history(0, 7));
  EXPECT_EQ(sync_source(store_, source, no_cancel_), 2u);
  EXPECT_EQ(store_.load_anchor("bash").front(), command_hash(1600000006, "command 6"));
}

TEST_F(SyncSourceTest, TruncatedOrRewrittenFileAddsNoDuplicates) {
  const SourceSpec source{"plain", HistoryFormat::Plain, "unused"};
  EXPECT_EQ(sync_text(source, "a\nb\nc\nd\n"), 4u);
  EXPECT_EQ(sync_text(source, "a\nb\n"), 0u);         // truncated: read whole, all known
  EXPECT_EQ(sync_text(source, "b\nx\na\ny\n"), 2u);   // rewritten: only x and y are new
  EXPECT_EQ(sync_text(source, "b\nx\na\ny\nz\n"), 1u);
}

// The anchor must not pass lines that a failed read skipped: the next pass reads back to the
// old anchor and stores them, and nothing is stored twice.
TEST_F(SyncSourceTest, FailedReadLosesNoLine) {
  const SourceSpec source{"bash", HistoryFormat::Bash, "unused"};
  ASSERT_EQ(sync_text(source, bash_history(0, 10)), 10u);
  const std::vector<std::int64_t> old_anchor = store_.load_anchor("bash");

  const std::string grown = bash_history(0, 2000);
  const std::int64_t fail_at = static_cast<std::int64_t>(grown.size()) - 5 * READ_CHUNK_SIZE;
  const std::size_t partial = sync_text(source, grown, fail_at);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 1990u);
  EXPECT_EQ(store_.load_anchor("bash"), old_anchor);

  // Once the file reads again, exactly the missing lines arrive, with their timestamps (a
  // command stored with timestamp 0 by mistake would count as one more row).
  EXPECT_EQ(sync_text(source, grown), 1990u - partial);
  EXPECT_EQ(store_.load_anchor("bash").front(), command_hash(1600001999, "command 1999"));
  EXPECT_EQ(sync_text(source, grown), 0u);
}

TEST_F(SyncSourceTest, CancelStoresNothing) {
  const SourceSpec source{"plain", HistoryFormat::Plain, "unused"};
  const std::atomic<bool> cancel{true};
  const HistoryFileOpener open = [](const std::string&) {
    return std::unique_ptr<HistoryFile>(new FakeHistoryFile("a\nb\n", nullptr));
  };
  EXPECT_EQ(sync_source(store_, source, cancel, open), 0u);
  EXPECT_TRUE(store_.load_anchor("plain").empty());
  EXPECT_EQ(sync_text(source, "a\nb\n"), 2u);
}

constexpr std::int64_t WRITTEN_AT = 1'700'000'000'000'000'000;

// A shell's append seen cut short by a pass (a reader racing the writer sees the file end at a
// page boundary, anywhere in a line) must never store the cut command, at whatever byte the
// cut falls around the 4096-byte boundary of pages and of the reader's chunks. Each source's
// file is written in two pieces with a pass after each, then a pass once it has been quiet;
// the whole history is stored, each command once, and the anchor is where a pass that reads
// the whole file would put it.
TEST_F(SyncSourceTest, AnAppendSeenCutShortIsNeverStored) {
  struct Case {
    HistoryFormat format;
    std::string (*entry)(int i);
  };
  const Case cases[] = {
      {HistoryFormat::Plain, [](int i) { return "echo r1b-" + std::to_string(i) + " cut-here\n"; }},
      {HistoryFormat::Bash,
       [](int i) { return "#" + std::to_string(1700000000 + i) + "\necho r1b-" + std::to_string(i) + "\n"; }},
      // Entries of several lines, which zsh and PowerShell continue with a mark at the line end.
      {HistoryFormat::Zsh,
       [](int i) { return ": " + std::to_string(1700000000 + i) + ":0;echo a\\\necho r1b-" + std::to_string(i) + "\n"; }},
      {HistoryFormat::PowerShell, [](int i) { return "echo a `\n  r1b-" + std::to_string(i) + "\r\n"; }},
      {HistoryFormat::Fish,
       [](int i) { return "- cmd: echo r1b-" + std::to_string(i) + "\n  when: " + std::to_string(1700000000 + i) + "\n"; }},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; text.size() < static_cast<std::size_t>(READ_CHUNK_SIZE) + 100; ++i) text += c.entry(i);
    std::atomic<bool> no_cancel{false};
    FakeHistoryFile whole(text, nullptr);
    const std::vector<HistoryRecord> expected = read_new_records(whole, c.format, {}, no_cancel).records;
    std::set<std::pair<std::int64_t, std::string>> written;
    for (const HistoryRecord& r : expected) written.emplace(r.ts, r.cmd);

    for (std::int64_t cut = READ_CHUNK_SIZE - 40; cut <= READ_CHUNK_SIZE + 40; ++cut) {
      const SourceSpec source{"s" + std::to_string(static_cast<int>(c.format)) + "-" + std::to_string(cut),
                              c.format, "history"};
      SCOPED_TRACE(source.name);
      const auto stored_ok = [&](bool all) {
        std::set<std::pair<std::int64_t, std::string>> stored;
        for (const testing::Row& row : testing::query_rows(
                 store_.connection(), "SELECT ts, cmd FROM history WHERE source = '" + source.name + "'")) {
          EXPECT_TRUE(stored.emplace(std::stoll(*row[0]), *row[1]).second) << *row[1];
        }
        for (const auto& [ts, cmd] : stored) EXPECT_EQ(written.count({ts, cmd}), 1u) << "stored cut: " << cmd;
        if (all) {
          EXPECT_EQ(stored, written);
        }
      };
      // The file as the pass sees it, written a moment before the clock's now.
      std::string file_text;
      const HistoryFileOpener open = [&](const std::string&) {
        auto file = std::make_unique<FakeHistoryFile>(file_text, nullptr);
        file->modified = WRITTEN_AT;
        return std::unique_ptr<HistoryFile>(std::move(file));
      };
      const WallClock just_written = [] { return WRITTEN_AT + 1000; };
      const WallClock quiet = [] { return WRITTEN_AT + SETTLE_TIME_NS; };
      file_text = text.substr(0, static_cast<std::size_t>(cut));
      sync_source(store_, source, no_cancel_, open, just_written);
      stored_ok(false);
      file_text = text;
      sync_source(store_, source, no_cancel_, open, just_written);
      stored_ok(false);
      sync_source(store_, source, no_cancel_, open, quiet);
      stored_ok(true);
      std::vector<std::int64_t> anchor;
      for (auto it = expected.rbegin(); it != expected.rend() && anchor.size() < ANCHOR_SIZE; ++it) {
        anchor.push_back(it->cmd_hash);
      }
      EXPECT_EQ(store_.load_anchor(source.name), anchor);
    }
  }
}

// What the writer never ends with a line end is read once the file has been quiet, and the
// line end added later stores nothing twice.
TEST_F(SyncSourceTest, AFileWithoutAFinalLineEndIsReadOnceQuiet) {
  const SourceSpec source{"plain", HistoryFormat::Plain, dir_.file("history")};
  const WallClock just_written = [] { return system_wall_clock() + 1000; };
  const WallClock quiet = [] { return system_wall_clock() + 2 * SETTLE_TIME_NS; };
  testing::write_file(source.path, "a\nb");
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open_source_file, just_written), 1u);
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open_source_file, quiet), 1u);
  testing::write_file(source.path, "a\nb\n");
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open_source_file, just_written), 0u);
  testing::write_file(source.path, "a\nb\nc");
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open_source_file, just_written), 0u);
  testing::write_file(source.path, "a\nb\ncd\n");
  EXPECT_EQ(sync_source(store_, source, no_cancel_, open_source_file, just_written), 1u);
  std::vector<std::string> stored;
  for (const testing::StoredRow& row : testing::history_rows(store_.connection())) stored.push_back(row.cmd);
  EXPECT_EQ(stored, (std::vector<std::string>{"a", "b", "cd"}));
}

TEST(MayStillBeWritten, OnlyAWriteTimeCloseToTheClock) {
  const std::int64_t now = 1'700'000'000'000'000'000;
  const struct {
    std::optional<std::int64_t> written;
    bool fresh;
  } cases[] = {
      {now, true},
      {now - SETTLE_TIME_NS + 1, true},
      {now - SETTLE_TIME_NS, false},
      {now - 3600 * 1'000'000'000LL, false},
      {now + SETTLE_TIME_NS - 1, true},  // a clock a little behind the file system's
      {now + 3600 * 1'000'000'000LL, false},  // a shared folder's clock far ahead is no reason to wait
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeHistoryFile file("x", nullptr);
    file.modified = c.written;
    EXPECT_EQ(may_still_be_written(file, now), c.fresh) << (c.written ? *c.written - now : -1);
  }
}

TEST_F(SyncSourceTest, UnreadableSourcesCostOnlyThemselves) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_.path() / "a_directory");
  const SourceSpec sources[] = {
      {"missing", HistoryFormat::Plain, dir_.file("missing")},
      {"directory", HistoryFormat::Bash, dir_.file("a_directory")},
      {"empty", HistoryFormat::Zsh, dir_.file("empty")},
  };
  testing::write_file(dir_.file("empty"), "");
  for (const SourceSpec& source : sources) {
    EXPECT_EQ(sync_source(store_, source, no_cancel_), 0u) << source.name;
    EXPECT_TRUE(store_.load_anchor(source.name).empty()) << source.name;
  }
}

}  // namespace
}  // namespace quendrel
