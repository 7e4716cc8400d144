#include "sync/sync_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "store/history_store.h"
#include "store/test_db.h"
#include "sync/fake_history_file.h"
#include "test_support.h"

namespace quendrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeHistoryFile;
using testing::FileStats;

// Polls `done` until it holds or a generous limit passes.
template <typename Predicate>
bool eventually(Predicate done) {
  const auto limit = std::chrono::steady_clock::now() + 90s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A gate that a fake read can wait at until the test opens it.
class Gate {
 public:
  void wait_until_open() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_waiter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

class SyncSchedulerTest : public ::testing::Test {
 protected:
  std::string db_path() const { return dir_.file("quendrel.db"); }

  SourceSpec plain_source(const std::string& name, const std::string& text) {
    const SourceSpec source{name, HistoryFormat::Plain, dir_.file(name + ".txt")};
    testing::write_file(source.path, text);
    return source;
  }

  // Whether the passes asked for are done and number `n`: once the thread waits for a
  // request again, no pass can follow without one.
  static bool settles_at(SyncScheduler& scheduler, std::uint64_t n) {
    scheduler.wait_until_idle();
    return scheduler.completed_passes() == n;
  }

  testing::TempDir dir_;
};

TEST_F(SyncSchedulerTest, NeverStartedOrStoppedTwiceIsHarmless) {
  SyncScheduler scheduler;
  EXPECT_EQ(scheduler.change_event(), nullptr);
  scheduler.stop();
  scheduler.reset_change_event();
  scheduler.request_sync();
  scheduler.stop();
  EXPECT_EQ(scheduler.change_event(), nullptr);
}

TEST_F(SyncSchedulerTest, NoRequestNoPass) {
  FileStats stats;
  SyncScheduler scheduler([&](const std::string&) {
    ++stats.opens;
    return std::unique_ptr<HistoryFile>(new FakeHistoryFile("a\n", &stats));
  });
  ASSERT_TRUE(scheduler.start(db_path(), {{"s", HistoryFormat::Plain, "p"}}));
  ASSERT_NE(scheduler.change_event(), nullptr);
  // Ready for requests, with the database open and the token index checked.
  scheduler.wait_until_idle();
  EXPECT_EQ(stats.opens.load(), 0);
  EXPECT_EQ(scheduler.completed_passes(), 0u);
  scheduler.stop();
  EXPECT_EQ(stats.opens.load(), 0);
  EXPECT_EQ(scheduler.completed_passes(), 0u);
  EXPECT_EQ(scheduler.change_event(), nullptr);
}

TEST_F(SyncSchedulerTest, SignalsOnlyAfterAPassThatStoredRows) {
  const std::vector<SourceSpec> sources = {plain_source("one", "a\nb\n"), plain_source("two", "c\n")};
  SyncScheduler scheduler;
  ASSERT_TRUE(scheduler.start(db_path(), sources));
  platform::Event* event = scheduler.change_event();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->wait(0));

  scheduler.request_sync();
  EXPECT_TRUE(event->wait(10000));
  EXPECT_TRUE(settles_at(scheduler, 1));

  // Unchanged sources: the pass stores nothing and must not wake the picker.
  scheduler.request_sync();
  ASSERT_TRUE(settles_at(scheduler, 2));
  EXPECT_FALSE(event->wait(0));

  testing::write_file(sources[1].path, "c\nd\n");
  scheduler.request_sync();
  EXPECT_TRUE(event->wait(10000));
  scheduler.stop();
}

// The journal folder is read by every pass after the sources, without a source of its own;
// a new journal line wakes the picker like a new line of a history file.
TEST_F(SyncSchedulerTest, PassesReadTheJournalFolderWhenThereIsOne) {
  const std::string folder = dir_.file("journal");
  platform::create_directories(folder);
  testing::write_file(platform::join_path(folder, "s.journal").value,
                      "qj1\t1700000000000\t1\t0\th\ts\tzsh\t/\tfrom the journal\n");
  const std::vector<SourceSpec> sources = {plain_source("one", "from a file\n")};
  {
    SyncScheduler scheduler;
    ASSERT_TRUE(scheduler.start(db_path(), sources));  // journals off
    scheduler.request_sync();
    ASSERT_TRUE(settles_at(scheduler, 1));
  }
  HistoryStore store;
  ASSERT_TRUE(store.open_read_write(db_path()));
  EXPECT_EQ(testing::query_int(store.connection(), "SELECT COUNT(*) FROM history"), 1);

  SyncScheduler scheduler;
  ASSERT_TRUE(scheduler.start(db_path(), sources, SecretFilter::builtin(), folder));
  platform::Event* event = scheduler.change_event();
  scheduler.request_sync();
  EXPECT_TRUE(event->wait(10000));
  ASSERT_TRUE(settles_at(scheduler, 1));
  EXPECT_EQ(testing::query_rows(store.connection(), "SELECT source, cmd FROM history ORDER BY id"),
            (std::vector<testing::Row>{{"one", "from a file"}, {"zsh", "from the journal"}}));
  scheduler.stop();
}

TEST_F(SyncSchedulerTest, RequestsDuringAPassCauseExactlyOneMore) {
  FileStats stats;
  Gate gate;
  SyncScheduler scheduler([&](const std::string&) {
    const int open_index = stats.opens++;
    auto file = std::make_unique<FakeHistoryFile>("a\nb\n", &stats);
    if (open_index == 0) file->before_read = [&](int) { gate.wait_until_open(); };
    return std::unique_ptr<HistoryFile>(std::move(file));
  });
  ASSERT_TRUE(scheduler.start(db_path(), {{"s", HistoryFormat::Plain, "p"}}));
  scheduler.request_sync();
  gate.wait_for_waiter();
  scheduler.request_sync();
  scheduler.request_sync();
  scheduler.request_sync();
  gate.open();
  EXPECT_TRUE(settles_at(scheduler, 2));
  EXPECT_EQ(stats.opens.load(), 2);
  scheduler.stop();
}

// stop() during a long read returns after the chunk in hand, and that source stores nothing.
TEST_F(SyncSchedulerTest, StopDuringALongReadIsPromptAndStoresNothingOfIt) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "command " + std::to_string(i) + "\n";
  const SourceSpec first = plain_source("first", "stored\n");
  const SourceSpec slow{"slow", HistoryFormat::Plain, dir_.file("slow.txt")};
  testing::write_file(slow.path, big);
  const SourceSpec after = plain_source("after", "never reached\n");

  FileStats stats;
  SyncScheduler scheduler([&](const std::string& path) -> std::unique_ptr<HistoryFile> {
    if (path != slow.path) return open_source_file(path);
    auto file = std::make_unique<FakeHistoryFile>(big, &stats);
    file->before_read = [](int) { std::this_thread::sleep_for(1ms); };
    return file;
  });
  ASSERT_TRUE(scheduler.start(db_path(), {first, slow, after}));
  scheduler.request_sync();
  ASSERT_TRUE(eventually([&] { return stats.reads.load() >= 5; }));
  const int reads_before = stats.reads.load();
  scheduler.stop();
  EXPECT_LE(stats.reads.load() - reads_before, 2);
  EXPECT_LT(stats.bytes_read.load(), static_cast<std::int64_t>(big.size()) / 4);

  HistoryStore store;
  ASSERT_TRUE(store.open_read_write(db_path()));
  EXPECT_FALSE(store.load_anchor("first").empty());
  EXPECT_TRUE(store.load_anchor("slow").empty());
  EXPECT_TRUE(store.load_anchor("after").empty());
}

// The commands stored, in id order, read through a connection of the test's own.
std::vector<std::string> stored_commands(const std::string& db_path) {
  Connection db;
  EXPECT_TRUE(db.open(db_path, Access::ReadOnly));
  std::vector<std::string> out;
  for (const testing::Row& row : testing::query_rows(db, "SELECT cmd FROM history ORDER BY id")) {
    out.push_back(row[0].value_or("NULL"));
  }
  return out;
}

TEST_F(SyncSchedulerTest, AForgottenCommandGoesAndARewrittenFileDoesNotBringItBack) {
  struct Case {
    HistoryFormat format;
    std::string before;
    std::string rewritten;  // shorter: truncated, then written again with the command
  };
  const Case cases[] = {
      {HistoryFormat::Plain, "ls\nrm -rf /\npwd\n", "rm -rf /\nmake\n"},
      {HistoryFormat::Bash, "#1\nls\n#2\nrm -rf /\n#3\npwd\n", "#10\nrm -rf /\n#11\nmake\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const testing::TempDir dir;
    const std::string db_path = dir.file("quendrel.db");
    const SourceSpec source{"s", c.format, dir.file("history")};
    testing::write_file(source.path, c.before);
    SyncScheduler scheduler;
    ASSERT_TRUE(scheduler.start(db_path, {source}));
    scheduler.request_sync();
    ASSERT_TRUE(settles_at(scheduler, 1));

    scheduler.forget("rm -rf /");
    scheduler.wait_until_idle();  // carried out, with no pass asked for
    EXPECT_EQ(scheduler.completed_passes(), 1u);
    EXPECT_EQ(stored_commands(db_path), (std::vector<std::string>{"ls", "pwd"}));

    testing::write_file(source.path, c.rewritten);
    scheduler.request_sync();
    ASSERT_TRUE(settles_at(scheduler, 2));
    EXPECT_EQ(stored_commands(db_path), (std::vector<std::string>{"ls", "pwd", "make"}));
    scheduler.stop();
  }
}

TEST_F(SyncSchedulerTest, ADeletionAskedForRightBeforeStopIsCarriedOut) {
  const auto forgotten = [this] {
    Connection db;
    EXPECT_TRUE(db.open(db_path(), Access::ReadOnly));
    return testing::query_rows(db, "SELECT cmd FROM forgotten");
  };
  {
    // During a pass, which stop() cancels.
    Gate gate;
    SyncScheduler scheduler([&](const std::string&) {
      auto file = std::make_unique<FakeHistoryFile>("a\nb\n", nullptr);
      file->before_read = [&](int) { gate.wait_until_open(); };
      return std::unique_ptr<HistoryFile>(std::move(file));
    });
    ASSERT_TRUE(scheduler.start(db_path(), {{"s", HistoryFormat::Plain, "p"}}));
    scheduler.request_sync();
    gate.wait_for_waiter();
    scheduler.forget("b");
    std::thread stopper([&] { scheduler.stop(); });
    gate.open();
    stopper.join();
    EXPECT_EQ(forgotten(), (std::vector<testing::Row>{{"b"}}));
  }
  {
    // Before the thread has begun to wait for requests.
    SyncScheduler scheduler;
    ASSERT_TRUE(scheduler.start(db_path(), {}));
    scheduler.forget("c");
    scheduler.stop();
    EXPECT_EQ(forgotten(), (std::vector<testing::Row>{{"b"}, {"c"}}));
  }
  // Whether the cancelled pass stored "a" depends on when stop() came; "b" is gone either way.
  const std::vector<std::string> rows = stored_commands(db_path());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "b"), 0);
}

// Another quendrel holding the write lock longer than the busy time-out (a long import, an
// index build) delays a deletion, never loses it: the sync thread tries again while it runs,
// and stop() waits for it, up to its patience; only a deletion still kept back then is told.
TEST_F(SyncSchedulerTest, ADeletionTheDatabaseLockKeptBackIsCarriedOutLater) {
  const SourceSpec source = plain_source("s", "a\nb\nc\n");
  Connection other;  // the other quendrel
  const auto hold_lock_for = [&](std::chrono::milliseconds time) {
    EXPECT_TRUE(testing::exec(other, "BEGIN IMMEDIATE"));
    return std::thread([&other, time] {
      std::this_thread::sleep_for(time);
      EXPECT_TRUE(testing::exec(other, "COMMIT"));
    });
  };
  ::testing::internal::CaptureStderr();
  {
    SyncScheduler scheduler;
    ASSERT_TRUE(scheduler.start(db_path(), {source}));
    scheduler.request_sync();
    ASSERT_TRUE(settles_at(scheduler, 1));
    ASSERT_TRUE(other.open(db_path(), Access::ReadWrite));

    // While the screen is up: a first try fails on the lock, a later one deletes.
    std::thread holder = hold_lock_for(1500ms);
    scheduler.forget("b");
    scheduler.wait_until_idle();
    holder.join();
    EXPECT_EQ(stored_commands(db_path()), (std::vector<std::string>{"a", "c"}));

    // Asked for just before leaving.
    holder = hold_lock_for(1500ms);
    scheduler.forget("c");
    scheduler.stop();
    holder.join();
    EXPECT_EQ(stored_commands(db_path()), (std::vector<std::string>{"a"}));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A lock that outlasts the patience: given up, and said once.
  ::testing::internal::CaptureStderr();
  {
    SyncScheduler scheduler;
    scheduler.set_stop_patience(800ms);
    ASSERT_TRUE(scheduler.start(db_path(), {source}));
    scheduler.wait_until_idle();
    std::thread holder = hold_lock_for(4000ms);
    scheduler.forget("a");
    scheduler.stop();
    holder.join();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quendrel: the command was not deleted: another quendrel kept the database locked; delete it again\n");
  EXPECT_EQ(stored_commands(db_path()), (std::vector<std::string>{"a"}));
}

TEST_F(SyncSchedulerTest, StartingAgainReplacesTheRun) {
  FileStats stats;
  SyncScheduler scheduler([&](const std::string& path) {
    ++stats.opens;
    return open_source_file(path);
  });
  const std::vector<SourceSpec> sources = {plain_source("s", "a\n")};
  ASSERT_TRUE(scheduler.start(db_path(), sources));
  scheduler.request_sync();
  ASSERT_TRUE(scheduler.change_event()->wait(10000));
  scheduler.change_event()->set();  // a stale signal that the new run must not inherit

  ASSERT_TRUE(scheduler.start(db_path(), {plain_source("t", "b\n")}));
  EXPECT_EQ(scheduler.completed_passes(), 0u);
  ASSERT_NE(scheduler.change_event(), nullptr);
  EXPECT_FALSE(scheduler.change_event()->wait(0));
  scheduler.request_sync();
  EXPECT_TRUE(scheduler.change_event()->wait(10000));
  EXPECT_TRUE(settles_at(scheduler, 1));
  EXPECT_EQ(stats.opens.load(), 2);  // one pass of each run, each over its own sources
  scheduler.stop();
}

// A database it cannot open for writing: one in a folder that does not exist, or one that
// SQLite could open only for reading (a folder remounted read-only), which is no better.
TEST_F(SyncSchedulerTest, UnusableDatabaseMeansNoPassAndNoSignal) {
  const std::string read_only_db = db_path();
  {
    HistoryStore earlier;
    ASSERT_TRUE(earlier.open_read_write(read_only_db) && earlier.apply_schema());
  }
  const std::string stored = testing::read_file(read_only_db);
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "missing folder");
    FileStats stats;
    SyncScheduler scheduler([&](const std::string& path) {
      ++stats.opens;
      return open_source_file(path);
    });
    std::optional<testing::ReadOnlyFiles> only_reads;
    if (read_only) only_reads.emplace();
    const std::string db = read_only ? read_only_db : dir_.file("no") + "/such/dir/quendrel.db";
    ASSERT_TRUE(scheduler.start(db, {plain_source("s", "a\n")}));
    scheduler.request_sync();
    // The thread ends at once: no pass, no signal.
    scheduler.wait_until_idle();
    EXPECT_FALSE(scheduler.change_event()->wait(0));
    scheduler.request_sync();
    scheduler.stop();
    EXPECT_EQ(stats.opens.load(), 0);
    EXPECT_EQ(scheduler.completed_passes(), 0u);
  }
  EXPECT_EQ(testing::read_file(read_only_db), stored);
}

// Sources that vanish, turn into directories or cannot be read after start-up cost only
// their own records.
TEST_F(SyncSchedulerTest, BrokenSourcesDoNotStopTheOthers) {
  namespace fs = std::filesystem;
  const std::vector<SourceSpec> sources = {
      plain_source("gone", "a\n"), plain_source("dir", "b\n"), plain_source("ok1", "c\n"),
      {"unreadable", HistoryFormat::Plain, dir_.file("unreadable.txt")}, plain_source("ok2", "d\n")};
  testing::write_file(sources[3].path, "e\n");
  SyncScheduler scheduler([&](const std::string& path) -> std::unique_ptr<HistoryFile> {
    if (path == sources[3].path) {
      auto failing = std::make_unique<FakeHistoryFile>("x\ny\n", nullptr);
      failing->fail_at = 0;
      return failing;
    }
    return open_source_file(path);
  });
  ASSERT_TRUE(scheduler.start(db_path(), sources));
  fs::remove(sources[0].path);
  fs::remove(sources[1].path);
  fs::create_directories(sources[1].path);
  scheduler.request_sync();
  EXPECT_TRUE(scheduler.change_event()->wait(10000));
  ASSERT_TRUE(settles_at(scheduler, 1));
  scheduler.stop();

  HistoryStore store;
  ASSERT_TRUE(store.open_read_write(db_path()));
  EXPECT_TRUE(store.load_anchor("gone").empty());
  EXPECT_TRUE(store.load_anchor("dir").empty());
  EXPECT_TRUE(store.load_anchor("unreadable").empty());
  EXPECT_EQ(store.load_anchor("ok1"), std::vector<std::int64_t>{command_hash(0, "c")});
  EXPECT_EQ(store.load_anchor("ok2"), std::vector<std::int64_t>{command_hash(0, "d")});
}

// A long history whose latest timestamps are not indexed yet (a first import left at once,
// an older database): the sync thread fills them after its pass in steps of their own. A
// user who leaves every time while it works still gets it done: stop() interrupts the step in
// progress at once, the steps before it stay, and each run goes on where the last one ended.
TEST_F(SyncSchedulerTest, AnIndexBuildCutShortByEveryStopFinishesOverSuccessiveRuns) {
  constexpr std::int64_t ROWS = 300000;
  {
    HistoryStore store;
    ASSERT_TRUE(store.open_read_write(db_path()));
    ASSERT_TRUE(store.apply_schema());
    ASSERT_TRUE(store.exec_sql(
        ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(ROWS) + ") "
         "INSERT INTO history (source, ts, cmd, cmd_hash) "
         "SELECT 'bash', i, 'git commit -m change ' || (i * 7919 % 100003), i FROM n;"
         "INSERT INTO cmd_tokens (token, history_id, pos) VALUES ('git', 1, 0);").c_str()));
  }
  Connection reader;
  ASSERT_TRUE(reader.open(db_path(), Access::ReadOnly));
  const auto done_to = [&] {
    return testing::query_int(reader, "SELECT IFNULL((SELECT done_to FROM index_progress WHERE name = 'text_latest'), 0)");
  };
  std::int64_t kept = 0;
  int runs = 0;
  while (kept < ROWS) {
    ASSERT_LT(++runs, 20) << "the build does not get on";
    SyncScheduler scheduler;
    ASSERT_TRUE(scheduler.start(db_path(), {}));
    scheduler.request_sync();
    // Left as soon as a step has been made, while the next one is under way.
    ASSERT_TRUE(eventually([&] { return done_to() > kept; }));
    const auto start = std::chrono::steady_clock::now();
    scheduler.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const std::int64_t now = done_to();
    EXPECT_GT(now, kept);
    kept = now;
  }
  EXPECT_GE(runs, 2);
  EXPECT_EQ(testing::query_int(reader, "SELECT COUNT(*) FROM text_latest"),
            testing::query_int(reader, "SELECT COUNT(DISTINCT cmd) FROM history"));
  EXPECT_EQ(testing::query_int(reader, "SELECT MIN(ts) FROM text_latest"), ROWS - 100002);
}

}  // namespace
}  // namespace quendrel
