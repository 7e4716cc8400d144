// History files are outside input: whatever they hold, or whatever becomes of them between
// passes, a pass must not crash or hang, must leave the other sources alone, and the text it
// stores must reach the screen only with its control bytes made visible.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "picker/render_frame.h"
#include "search/search_history.h"
#include "store/history_store.h"
#include "store/test_db.h"
#include "sync/sync_source.h"
#include "test_support.h"

namespace quendrel {
namespace {

namespace fs = std::filesystem;
using testing::history_rows;
using testing::query_int;
using testing::ScratchDb;
using testing::TempDir;
using testing::write_file;

void append_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

std::vector<std::string> commands_of(const Connection& db, const std::string& source) {
  std::vector<std::string> out;
  for (const auto& row : history_rows(db)) {
    if (row.source == source) out.push_back(row.cmd);
  }
  return out;
}

// The bytes that a terminal would act on, other than the frame's own sequences and line ends.
std::string control_bytes_in_frame(std::string frame) {
  for (const char* own : {"\x1b[H\x1b[J", "\x1b[7m", "\x1b[0m", "\x1b[4m", "\x1b[24m", "\r\n"}) {
    for (std::size_t at; (at = frame.find(own)) != std::string::npos;) {
      frame.erase(at, std::char_traits<char>::length(own));
    }
  }
  std::string found;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const auto b = static_cast<unsigned char>(frame[i]);
    const bool c1_utf8 = b == 0xC2 && i + 1 < frame.size() &&
                         static_cast<unsigned char>(frame[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(frame[i + 1]) <= 0x9F;
    if (b < 0x20 || b == 0x7F || c1_utf8) found += frame[i];
  }
  return found;
}

// One hostile source beside a well-behaved one. `prepare` writes the hostile file before the
// first pass; `change` does something to it before the second; the good source gains a line
// in between, and must end with all of its lines whatever happened to its neighbour.
struct HostileCase {
  const char* name;
  HistoryFormat format;
  std::function<void(const std::string& path)> prepare;
  std::function<bool(const std::string& path)> change;  // false: not possible here, skip
  // What the hostile source left stored; `changed` is false when `change` was not possible.
  std::function<void(const Connection& db, bool changed)> check;
};

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(12345);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

const std::string LONG_LINE(10 * 1024 * 1024, 'x');

std::vector<HostileCase> hostile_cases() {
  auto nothing = [](const std::string&) { return true; };
  auto keeps_first_pass = [](const Connection& db, bool) {
    EXPECT_EQ(commands_of(db, "hostile"), (std::vector<std::string>{"first", "second"}));
  };
  auto first_pass = [](const std::string& path) { write_file(path, "first\nsecond\n"); };
  return {
      {"ten megabyte line", HistoryFormat::Plain,
       [](const std::string& path) { write_file(path, "before\n" + LONG_LINE + "\nafter\n"); },
       nothing,
       [](const Connection& db, bool) {
         const auto cmds = commands_of(db, "hostile");
         ASSERT_EQ(cmds.size(), 3u);
         EXPECT_EQ(cmds[0], "before");
         EXPECT_EQ(cmds[1].size(), LONG_LINE.size());
         EXPECT_EQ(cmds[2], "after");
       }},
      {"NUL bytes and invalid UTF-8", HistoryFormat::Bash,
       [](const std::string& path) {
         write_file(path, std::string("#1\necho a\0b\n#2\nls \xff\xfe\xc3\n\0\0\0\n", 26));
       },
       nothing,
       [](const Connection& db, bool) {
         // The file begins with a timestamp: the NUL line belongs to the command above it.
         EXPECT_EQ(commands_of(db, "hostile"),
                   (std::vector<std::string>{std::string("echo a\0b", 8),
                                             std::string("ls \xff\xfe\xc3\n\0\0\0", 10)}));
       }},
      {"binary file", HistoryFormat::Zsh,
       [](const std::string& path) { write_file(path, random_bytes(256 * 1024)); }, nothing,
       [](const Connection& db, bool) { EXPECT_GT(commands_of(db, "hostile").size(), 0u); }},
      {"truncated to zero between passes", HistoryFormat::Plain, first_pass,
       [](const std::string& path) {
         write_file(path, "");
         return true;
       },
       keeps_first_pass},
      {"replaced by a directory", HistoryFormat::Plain, first_pass,
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
         return true;
       },
       keeps_first_pass},
      {"made unreadable", HistoryFormat::Plain, first_pass,
       [](const std::string& path) {
         append_file(path, "third\n");
         fs::permissions(path, fs::perms::none);
         // An administrator reads it anyway; then there is nothing to show.
         return !std::ifstream(path, std::ios::binary).is_open();
       },
       [](const Connection& db, bool changed) {
         const std::vector<std::string> readable = {"first", "second", "third"};
         const std::vector<std::string> unreadable = {"first", "second"};
         EXPECT_EQ(commands_of(db, "hostile"), changed ? unreadable : readable);
       }},
      {"symlink loop", HistoryFormat::Plain, first_pass,
       [](const std::string& path) {
         std::error_code ec;
         fs::remove(path);
         fs::create_symlink(path + ".loop", path, ec);
         if (!ec) fs::create_symlink(path, path + ".loop", ec);
         return !ec;
       },
       keeps_first_pass},
  };
}

TEST(HostileSources, NeitherCrashNorHarmTheOtherSources) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScratchDb db;
    const SourceSpec good{"good", HistoryFormat::Bash, dir.file("good_history")};
    const SourceSpec hostile{"hostile", c.format, dir.file("hostile_history")};
    write_file(good.path, "#100\ngit status\n");
    c.prepare(hostile.path);
    const std::atomic<bool> cancel{false};

    sync_source(db.store(), hostile, cancel);
    sync_source(db.store(), good, cancel);
    append_file(good.path, "#200\nmake test\n");
    const bool changed = c.change(hostile.path);
    sync_source(db.store(), hostile, cancel);
    sync_source(db.store(), good, cancel);

    EXPECT_EQ(commands_of(db.connection(), "good"),
              (std::vector<std::string>{"git status", "make test"}));
    c.check(db.connection(), changed);
    EXPECT_EQ(query_int(db.connection(), "SELECT COUNT(*) FROM history WHERE source = 'good'"), 2);
    EXPECT_EQ(testing::query_rows(db.connection(), "PRAGMA integrity_check")[0][0], "ok");
    std::error_code ec;
    fs::permissions(hostile.path, fs::perms::owner_all, ec);  // so that TempDir can remove it
    if (!changed) std::printf("[ note ] %s: not possible here, second pass as the first\n", c.name);
  }
}

// A file that has been cut to nothing and then written again is read whole from its start:
// the anchor is not in it any more.
TEST(HostileSources, FileRewrittenAfterTruncationIsReadAgainWithoutDuplicates) {
  TempDir dir;
  ScratchDb db;
  const SourceSpec source{"s", HistoryFormat::Plain, dir.file("h")};
  const std::atomic<bool> cancel{false};
  write_file(source.path, "a\nb\nc\nd\n");
  EXPECT_EQ(sync_source(db.store(), source, cancel), 4u);
  write_file(source.path, "");
  EXPECT_EQ(sync_source(db.store(), source, cancel), 0u);
  write_file(source.path, "c\nd\ne\n");
  EXPECT_EQ(sync_source(db.store(), source, cancel), 1u);
  EXPECT_EQ(commands_of(db.connection(), "s"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// Escape sequences that would copy to the clipboard (OSC 52), retitle the window, clear the
// screen or recolour it, stored as commands and drawn: the frame carries none of them.
TEST(HostileSources, StoredEscapeSequencesNeverReachTheTerminal) {
  const std::vector<std::string> hostile = {
      "echo \x1b]52;c;cm0gLXJmIH4=\x07 clipboard",  // OSC 52 set clipboard
      "echo \x1b]0;owned\x1b\\ title",             // OSC 0 window title, ST-terminated
      "echo \x1b[2J\x1b[31m\x1b[?1049l screen",    // clear, red, leave the alternate screen
      "echo \xc2\x9b\x33\x31m c1 csi",             // U+009B, the one-byte CSI
      "echo \x1bP1$r\x1b\\ dcs \x7f\x08\r bell\a",  // DCS, DEL, BS, CR, BEL
  };
  TempDir dir;
  ScratchDb db;
  std::string file;
  for (const auto& cmd : hostile) file += cmd + "\n";
  const SourceSpec source{"src\x1b]0;name\x07", HistoryFormat::Plain, dir.file("h")};
  write_file(source.path, file);
  const std::atomic<bool> cancel{false};
  ASSERT_EQ(sync_source(db.store(), source, cancel), hostile.size());

  Connection reader;
  ASSERT_TRUE(reader.open(db.path(), Access::ReadOnly));
  for (SearchMode mode : {SearchMode::Simple, SearchMode::TokenIndex}) {
    for (const char* query : {"", "echo", "\x1b"}) {
      const auto results = search_history(reader, query, 50, mode);
      EXPECT_FALSE(results.empty()) << query;
      for (std::uint64_t sel = 0; sel < results.size(); ++sel) {
        const std::string frame =
            build_frame({query, results, PickerCursor{sel, 0}, platform::TerminalSize{80, 24}, mode});
        EXPECT_EQ(control_bytes_in_frame(frame), "") << frame;
      }
    }
  }
  // The command itself is delivered as stored.
  const auto all = search_history(reader, "", 50, SearchMode::Simple);
  for (const auto& cmd : hostile) {
    EXPECT_NE(std::find_if(all.begin(), all.end(), [&](const SearchResult& r) { return r.cmd == cmd; }),
              all.end());
  }
}

// A transaction that waits past the busy timeout stores nothing; the next pass stores it all.
TEST(HostileSources, SourceLockedOutPastTheBusyTimeoutIsTakenByTheNextPass) {
  TempDir dir;
  ScratchDb db;
  const SourceSpec source{"s", HistoryFormat::Plain, dir.file("h")};
  write_file(source.path, "one\ntwo\nthree\nfour\n");
  HistoryStore other;
  ASSERT_TRUE(other.open_read_write(db.path()));
  ASSERT_TRUE(other.exec_named("begin_immediate"));  // another process is writing

  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sync_source(db.store(), source, cancel), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_TRUE(testing::anchor_of(db.connection(), "s").empty());

  ASSERT_TRUE(other.exec_named("rollback"));
  EXPECT_EQ(sync_source(db.store(), source, cancel), 4u);
  EXPECT_EQ(commands_of(db.connection(), "s"), (std::vector<std::string>{"one", "two", "three", "four"}));
}

}  // namespace
}  // namespace quendrel
