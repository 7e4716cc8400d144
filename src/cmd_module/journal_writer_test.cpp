/*
 * Tests JournalWriter in a temporary folder with scripted callbacks. Recorded supplies the
 * directory and the clock and collects notices; entries_of reads the file back through
 * decode_journal_line. The tests cover trimming, skipped blank lines, an unreadable directory, a
 * noted directory used once, a failing file reported once and then retried, and an empty folder
 * turning the writer off.
 */
#include "cmd_module/journal_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_line.h"
#include "test_support.h"

namespace quendrel {
namespace {

// The writer's callbacks read this by reference, so a test can change the directory or the time
// between records.
struct Recorded {
  std::vector<std::string> notices;
  std::optional<std::string> cwd = std::string("C:\\Work\\app");
  std::int64_t now = 1700000000123;
};

// The tab in the host name checks that a tab survives the journal line's encoding and decoding.
JournalWriter writer_in(const std::string& directory, Recorded& r) {
  return JournalWriter(
      directory, "build\tbox", "cmd-1-2-3", "cmd", [&r] { return r.cwd; }, [&r] { return r.now; },
      [&r](const std::string& message) { r.notices.push_back(message); });
}

std::vector<JournalEntry> entries_of(const std::string& file) {
  std::vector<JournalEntry> out;
  const std::string text = testing::read_file(file);
  std::size_t begin = 0;
  // Splits on '\n'; every complete line must decode to an entry.
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const auto entry = decode_journal_line(std::string_view(text).substr(begin, end - begin));
    EXPECT_TRUE(entry.has_value()) << text;
    if (entry) out.push_back(*entry);
  }
  // `begin` reaches the end only when the text ends with '\n', so a last line without its end
  // fails here.
  EXPECT_EQ(begin, text.size()) << "a line without its end: " << text;
  return out;
}

TEST(JournalWriter, EachEnteredLineWithTimeHostSessionShellAndDirectory) {
  testing::TempDir dir;
  const std::string folder = dir.file("journal");
  Recorded r;
  JournalWriter writer = writer_in(folder, r);
  // The expected separator follows how dir.file joins names: a backslash where it yields "\x",
  // otherwise "/".
  ASSERT_EQ(writer.file(), dir.file("journal") + (dir.file("x").ends_with("\\x") ? "\\" : "/") + "cmd-1-2-3.journal");
  writer.record("  dir /s\t");
  // A line of only blanks writes nothing, so the file holds two entries.
  writer.record("   ");
  // The cleared directory comes back as cwd "", and the clock moves from 1700000000123 to
  // 1700000005123.
  r.cwd.reset();
  r.now += 5000;
  writer.record("dir /s");
  const auto entries = entries_of(writer.file());
  ASSERT_EQ(entries.size(), 2u);
  // Unknown stays unknown: no status or duration from keys alone, no directory when the
  // shell's could not be read.
  EXPECT_EQ(entries[0], (JournalEntry{1700000000123, std::nullopt, std::nullopt, "build\tbox", "cmd-1-2-3", "cmd",
                                      "C:\\Work\\app", "dir /s"}));
  EXPECT_EQ(entries[1].start_ms, 1700000005123);
  EXPECT_EQ(entries[1].cwd, "");
  EXPECT_EQ(entries[1].command, "dir /s");
  EXPECT_TRUE(r.notices.empty());
}

TEST(JournalWriter, TheDirectoryNotedBeforeTheLineReachedTheShellIsItsDirectory) {
  testing::TempDir dir;
  Recorded r;
  JournalWriter writer = writer_in(dir.file("journal"), r);
  r.cwd = "/home/u";
  // The snapshot "/home/u" is taken before the directory changes, so "cd sub" is journaled where
  // it was typed.
  writer.note_directory();
  r.cwd = "/home/u/sub";  // the shell ran `cd sub` before the line was recorded
  writer.record("cd sub");
  writer.record("make");  // nothing noted for it: the directory as it is now
  const auto entries = entries_of(writer.file());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].cwd, "/home/u");
  EXPECT_EQ(entries[1].cwd, "/home/u/sub");
}

TEST(JournalWriter, AFileThatCannotBeWrittenIsToldOnceAndTriedAgain) {
  testing::TempDir dir;
  // A file where the folder should be: nothing can be made inside it.
  const std::string blocked = dir.file("journal");
  { std::ofstream(std::filesystem::path(blocked)) << "x"; }
  Recorded r;
  JournalWriter writer = writer_in(blocked, r);
  writer.record("echo one");
  writer.record("echo two");
  // Two failed records give one notice.
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0], "quendrel-cmd: cannot write " + writer.file() + "; commands are not journaled while it fails");
  // With a real folder in place of the file, the next record succeeds and no new notice is given.
  std::filesystem::remove(std::filesystem::path(blocked));
  std::filesystem::create_directory(std::filesystem::path(blocked));
  writer.record("echo three");
  const auto entries = entries_of(writer.file());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].command, "echo three");
  EXPECT_EQ(r.notices.size(), 1u);
}

TEST(JournalWriter, AnEmptyFolderTurnsItOff) {
  Recorded r;
  // An empty folder leaves file() empty; records write nothing and give no notice.
  JournalWriter writer = writer_in("", r);
  writer.record("echo one");
  EXPECT_EQ(writer.file(), "");
  EXPECT_TRUE(r.notices.empty());
}

}  // namespace
}  // namespace quendrel
