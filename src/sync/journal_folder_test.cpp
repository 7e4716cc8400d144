// The journal folder as the sync thread reads it: the lines of every file once, whatever the
// sync engines do to the folder, and nothing opened where nothing changed.
#include "sync/journal_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal/directory_key.h"
#include "journal/journal_line.h"
#include "journal/repository.h"
#include "platform/paths.h"
#include "platform/user_files.h"
#include "store/test_db.h"
#include "sync/fake_history_file.h"

namespace quendrel {
namespace {

using testing::Row;
using testing::query_int;
using testing::query_rows;

std::string line(std::int64_t start, const std::string& cmd, const std::string& session = "s1",
                 const std::string& cwd = "/home/u", std::optional<std::int64_t> exit = 0) {
  return encode_journal_line({start, 10, exit, "box", session, "bash", cwd, cmd});
}

class JournalFolderTest : public ::testing::Test {
 protected:
  JournalFolderTest() {
    platform::create_directories(folder_);
    // The real files, with every open counted.
    files_.list = real_journal_files().list;
    files_.open = [this](const std::string& path) {
      opened_.push_back(std::filesystem::path(path).filename().string());
      return open_source_file(path);
    };
  }

  std::string path(const std::string& name) const { return platform::join_path(folder_, name).value; }
  void write(const std::string& name, const std::string& text) { testing::write_file(path(name), text); }
  void append(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::append_to_file(path(name), text));
  }
  // Writes beside the file and renames it into place, as sync engines do.
  void replace(const std::string& name, const std::string& text) {
    const std::string temporary = path(".syncthing." + name + ".tmp");
    testing::write_file(temporary, text);
    std::filesystem::rename(temporary, path(name));
  }

  std::size_t pass() {
    opened_.clear();
    return sync_journal_folder(scratch_.store(), folder_, no_cancel_, files_);
  }

  // The stored commands, oldest row first.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const testing::StoredRow& row : testing::history_rows(scratch_.db())) out.push_back(row.cmd);
    return out;
  }

  testing::ScratchDb scratch_;
  testing::TempDir dir_;
  std::string folder_ = dir_.file("journal");
  JournalFiles files_;
  std::vector<std::string> opened_;
  const std::atomic<bool> no_cancel_{false};
};

TEST_F(JournalFolderTest, LinesBecomeRowsWithTheirContext) {
  write("s1.journal",
        line(1700000000500, "make test", "s1", "/src/app", 2) +
            line(1700000001000, "printf 'a\tb'\necho \\", "s1", "C:\\Work\\App\\") +
            "qj1\t\t\t\t\t\t\t\tno context at all\n" +
            "qj2\t1700000002000\t1\t0\tbox\ts1\tbash\t/\tlater version\n" +
            "qj1\t1700000002000\t1\t0\tbox\ts1\tbash\t/\n" +  // eight fields
            "qj1\tsoon\t1\t0\tbox\ts1\tbash\t/\tnot a number\n" +
            "qj1\t1700000002000\t1\t0\tbox\ts1\tbash\t/\t\n" +  // empty command
            "qj1\t1700000003000\t5\t-1073741819\tbox\ts1\tpowershell\tC:\\\\x\tcrlf\r\n" +
            // A write cut short, run into the next line.
            "qj1\t1700000004000\t5\t0\tbox\ts1\tbash\t/\tgit comqj1\t1700000005000\t5\t0\tbox\ts1\tbash\t/\tgit status\n" +
            // bash's "history 1" keeps the line end after a here-document's last line.
            "qj1\t1700000005500\t5\t0\tbox\ts1\tbash\t/\tcat <<EOF\\nx\\nEOF\\n\n" +
            "qj1\t1700000005600\t5\t0\tbox\ts1\tbash\t/\t\\n\\r\n" +
            "qj1\t1700000006000\t5\t0\tbox\ts1\tbash\t/\tstill being writ");
  EXPECT_EQ(pass(), 6u);
  using S = std::optional<std::string>;
  EXPECT_EQ(query_rows(scratch_.db(),
                       "SELECT h.source, h.ts, h.cmd, c.start_ms, c.duration_ms, c.exit_status, "
                       "(SELECT text FROM context_text WHERE id = c.cwd_id), "
                       "(SELECT text FROM context_text WHERE id = c.dir_id) "
                       "FROM history h JOIN command_context c ON c.history_id = h.id ORDER BY h.id"),
            (std::vector<Row>{
                {S("bash"), S("1700000000"), S("make test"), S("1700000000500"), S("10"), S("2"), S("/src/app"),
                 S("/src/app")},
                {S("bash"), S("1700000001"), S("printf 'a\tb'\necho \\"), S("1700000001000"), S("10"), S("0"),
                 S("C:\\Work\\App\\"), S("c:\\work\\app")},
                // Without a start time a line keeps its place after the line above it.
                {S("journal"), S("0"), S("no context at all"), {}, {}, {}, {}, {}},
                {S("powershell"), S("1700000003"), S("crlf"), S("1700000003000"), S("5"), S("-1073741819"),
                 S("C:\\x"), S("c:\\x")},
                {S("bash"), S("1700000005"), S("git status"), S("1700000005000"), S("5"), S("0"), S("/"), S("/")},
                {S("bash"), S("1700000005"), S("cat <<EOF\nx\nEOF"), S("1700000005500"), S("5"), S("0"), S("/"),
                 S("/")},
            }));
  // The cut last line is taken once it is whole, and only then.
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(opened_.empty());
  append("s1.journal", "ten\n");
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands().back(), "still being written");
  EXPECT_EQ(pass(), 0u);
}

TEST_F(JournalFolderTest, OnlyChangedFilesAreOpenedAndReadFromWhereTheyStopped) {
  for (int i = 0; i < 5; ++i) write("s" + std::to_string(i) + ".journal", line(1000 * i, "cmd " + std::to_string(i)));
  EXPECT_EQ(pass(), 5u);
  EXPECT_EQ(opened_.size(), 5u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(opened_.empty());

  append("s3.journal", line(9000, "cmd 3b"));
  write("late.journal", line(8000, "late"));  // a file that arrives later is found
  EXPECT_EQ(pass(), 2u);
  std::sort(opened_.begin(), opened_.end());
  EXPECT_EQ(opened_, (std::vector<std::string>{"late.journal", "s3.journal"}));
  // Rows follow the time the commands ran, across files.
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd 0", "cmd 1", "cmd 2", "cmd 3", "cmd 4", "late", "cmd 3b"}));
  const std::vector<JournalFileState> states = scratch_.store().load_journal_files();
  EXPECT_EQ(states.size(), 6u);
}

// What file-sync engines leave in a shared folder: every command counts once.
TEST_F(JournalFolderTest, SyncEngineFilesGiveEveryCommandOnce) {
  const std::string first = line(1000, "one") + line(2000, "two");
  write("s1.journal", first);
  EXPECT_EQ(pass(), 2u);

  // Temporary files of the engines, and other hidden names, are never read.
  write(".syncthing.s1.journal.tmp", line(3000, "syncthing temporary"));
  write("~syncthing~s1.journal.tmp", line(3000, "syncthing temporary 2"));
  write(".s2.journal", line(3000, "hidden"));
  write("~s2.journal", line(3000, "tilde"));
  write("s2.journal.partial", line(3000, "not a journal"));
  // Conflict copies hold lines the file holds too, and maybe some of their own.
  write("s1.sync-conflict-20240102-030405-ABCDEFG.journal", first + line(2500, "only in the conflict copy"));
  write("s1 (1).journal", first);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"one", "two", "only in the conflict copy"}));

  // Replaced by a longer copy of itself: only what was added is read.
  replace("s1.journal", first + line(4000, "three"));
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(opened_, std::vector<std::string>{"s1.journal"});
  // Replaced by an older, shorter copy: nothing doubled; it catches up later.
  replace("s1.journal", line(1000, "one"));
  EXPECT_EQ(pass(), 0u);
  append("s1.journal", line(2000, "two") + line(4000, "three") + line(5000, "four"));
  EXPECT_EQ(pass(), 1u);
  // Replaced by other content of any length: read whole, and still once.
  replace("s1.journal", line(1000, "one") + line(1500, "rewritten") + line(2000, "two"));
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"one", "two", "only in the conflict copy", "three", "four",
                                                  "rewritten"}));
}

// A line a sync engine has not filled in yet (NUL bytes) is read once it is there.
TEST_F(JournalFolderTest, ALineOfNulBytesIsReadAgainOnceFilledIn) {
  const std::string whole = line(1000, "one") + line(2000, "two") + line(3000, "three");
  std::string filling = whole;
  const std::size_t second = line(1000, "one").size();
  for (std::size_t i = second; i < second + line(2000, "two").size() - 1; ++i) filling[i] = '\0';
  write("s1.journal", filling);
  EXPECT_EQ(pass(), 2u);
  replace("s1.journal", whole);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"one", "three", "two"}));
  EXPECT_EQ(pass(), 0u);
}

// An engine that fills a file in place may finish within one tick of the file system's
// clock, leaving its size and time as they were when a pass saw the lines still empty: such
// a file is opened again while its time is recent, and left alone once it is old.
TEST_F(JournalFolderTest, AFileFilledInPlaceWithoutAChangeOfSizeOrTimeIsReadOnceFilledIn) {
  const std::string whole = line(1000, "one") + line(2000, "two");
  std::string filling = whole;
  for (std::size_t i = line(1000, "one").size(); i + 1 < whole.size(); ++i) filling[i] = '\0';
  write("s1.journal", filling);
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path("s1.journal"));
  EXPECT_EQ(pass(), 1u);
  write("s1.journal", whole);
  std::filesystem::last_write_time(path("s1.journal"), written);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(opened_.empty());

  // Damage nobody has touched for an hour is not read again on every pass.
  write("s2.journal", line(3000, "three", "s2") + std::string(40, '\0') + "\n");
  std::filesystem::last_write_time(path("s2.journal"), written - std::chrono::hours(1));
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(opened_.empty());
}

// A read that fails (a cloud folder's placeholder not downloaded yet, a network share gone
// for a moment) leaves the rest of the file to the next pass, though its listing is the same.
TEST_F(JournalFolderTest, AFileWhoseReadFailedIsOpenedAgain) {
  const std::string text = line(1000, "one") + line(2000, "two");
  write("s1.journal", text);
  std::filesystem::last_write_time(path("s1.journal"),
                                   std::filesystem::last_write_time(path("s1.journal")) - std::chrono::hours(1));
  bool fail = true;
  JournalFiles failing = files_;
  failing.open = [&](const std::string& p) -> std::unique_ptr<HistoryFile> {
    if (!fail) return files_.open(p);
    auto file = std::make_unique<testing::FakeHistoryFile>(text, nullptr);
    file->fail_at = static_cast<std::int64_t>(text.size()) - 1;
    return file;
  };
  EXPECT_EQ(sync_journal_folder(scratch_.store(), folder_, no_cancel_, failing), 0u);
  fail = false;
  EXPECT_EQ(pass(), 2u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(opened_.empty());
}

// A line far longer than any command is passed over without being held, and what follows
// it is read.
TEST_F(JournalFolderTest, AnOverlongLineIsPassedOver) {
  const std::string huge = "qj1\t1\t1\t0\th\ts1\tbash\t/\t" + std::string(9 << 20, 'x');
  write("s1.journal", line(1000, "before") + huge);
  EXPECT_EQ(pass(), 1u);
  append("s1.journal", "\n" + line(2000, "after"));
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(commands(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(pass(), 0u);
}

TEST_F(JournalFolderTest, AMissingFolderHasNothingToRead) {
  testing::TempDir other;
  EXPECT_EQ(sync_journal_folder(scratch_.store(), other.file("no-journal-here"), no_cancel_, files_), 0u);
  EXPECT_EQ(query_int(scratch_.db(), "SELECT COUNT(*) FROM journal_file"), 0);
}

TEST_F(JournalFolderTest, ACancelledPassStoresNothingOfWhatItRead) {
  write("a.journal", line(1000, "a"));
  write("b.journal", line(2000, "b"));
  std::atomic<bool> cancel{false};
  JournalFiles cancelling = files_;
  cancelling.open = [&](const std::string& p) {
    cancel = true;  // as stop() would, while the first file is read
    return open_source_file(p);
  };
  EXPECT_EQ(sync_journal_folder(scratch_.store(), folder_, cancel, cancelling), 0u);
  EXPECT_EQ(query_int(scratch_.db(), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(query_int(scratch_.db(), "SELECT COUNT(*) FROM journal_file"), 0);
  EXPECT_EQ(pass(), 2u);
}

// The repository of each command's directory is found when it is read, and kept.
TEST_F(JournalFolderTest, DirectoriesAndRepositoriesAreKeyed) {
  const std::string repo = dir_.file("repo");
  const std::string deep = platform::join_path(platform::join_path(repo, "src").value, "deep").value;
  platform::create_directories(platform::join_path(repo, ".git").value);
  platform::create_directories(deep);
  write("s1.journal", line(1000, "in the repository", "s1", deep + platform::PATH_SEPARATOR) +
                          line(2000, "outside", "s1", dir_.path().string()));
  EXPECT_EQ(pass(), 2u);
  const std::string deep_key = directory_key(deep, native_path_style());
  const std::string repo_key = directory_key(repo, native_path_style());
  using S = std::optional<std::string>;
  EXPECT_EQ(query_rows(scratch_.db(),
                       "SELECT (SELECT text FROM context_text WHERE id = c.dir_id), "
                       "(SELECT text FROM context_text WHERE id = c.repo_id) "
                       "FROM command_context c ORDER BY history_id"),
            (std::vector<Row>{{S(deep_key), S(repo_key)},
                              {S(directory_key(dir_.path().string(), native_path_style())), {}}}));
}

// Shells append while a pass reads, some of their lines in two writes: every command is
// stored once, and none cut.
TEST_F(JournalFolderTest, APassWhileFilesAreAppendedTakesWholeLinesOnce) {
  constexpr int LINES = 400;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < LINES; ++i) {
      const std::string text = line(1000 + i, "echo " + std::to_string(i), "s" + std::to_string(i % 3));
      const std::string name = "s" + std::to_string(i % 3) + ".journal";
      if (i % 4 == 0) {
        platform::append_to_file(path(name), text.substr(0, text.size() / 2));
        std::this_thread::yield();
        platform::append_to_file(path(name), text.substr(text.size() / 2));
      } else {
        platform::append_to_file(path(name), text);
      }
    }
    done = true;
  });
  std::size_t stored = 0;
  while (!done) stored += pass();
  writer.join();
  stored += pass();
  EXPECT_EQ(stored, static_cast<std::size_t>(LINES));
  std::vector<std::string> got = commands();
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected;
  for (int i = 0; i < LINES; ++i) expected.push_back("echo " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace quendrel
