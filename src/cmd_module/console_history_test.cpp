#include "cmd_module/console_history.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd_module/command_capture.h"

namespace quendrel {
namespace {

using Entries = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The console's UTF-16 history and the helper's byte stream.

struct ParseCase {
  const char* name;
  std::u16string text;
  Entries entries;
};

const ParseCase PARSE_CASES[] = {
    {"empty", u"", {}},
    {"one_entry", std::u16string(u"dir\0", 4), {"dir"}},
    {"entries_in_order", std::u16string(u"cd a\0dir /b\0", 12), {"cd a", "dir /b"}},
    {"last_without_nul_is_taken", std::u16string(u"cd a\0dir", 8), {"cd a", "dir"}},
    {"blank_entry_kept", std::u16string(u"a\0 \0b\0", 6), {"a", " ", "b"}},
    {"two_byte_utf8", std::u16string(u"echo caf\u00e9\0", 10), {"echo caf\xc3\xa9"}},
    {"surrogate_pair_is_one_character", std::u16string(u"echo \U0001F600\0", 8),
     {"echo \xf0\x9f\x98\x80"}},
    {"lone_high_surrogate_replaced", std::u16string(u"a\xd800" u"b\0", 4), {"a\xef\xbf\xbd" "b"}},
    {"lone_low_surrogate_replaced", std::u16string(u"\xdc00" u"\0", 2), {"\xef\xbf\xbd"}},
    {"high_surrogate_at_end_replaced", std::u16string(u"a\xd800", 2), {"a\xef\xbf\xbd"}},
};

TEST(ConsoleHistory, ParsesNulSeparatedUtf16) {
  for (const ParseCase& c : PARSE_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_console_history(c.text), c.entries);
  }
}

TEST(ConsoleHistory, HelperStreamCarriesEntriesBothWays) {
  const Entries entries{"cd a", "", " ", "echo caf\xc3\xa9", "x"};
  const std::string bytes = encode_history_entries(entries);
  EXPECT_EQ(bytes, std::string("cd a\0\0 \0echo caf\xc3\xa9\0x\0", 21));
  EXPECT_EQ(decode_history_entries(bytes), entries);
  EXPECT_EQ(decode_history_entries(""), Entries{});
  // A stream cut short still gives what came whole, and the piece that did.
  EXPECT_EQ(decode_history_entries(std::string("a\0b", 3)), (Entries{"a", "b"}));
}

TEST(ConsoleHistory, HelperWordIsExact) {
  auto pid = [](std::vector<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return console_history_helper_pid(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(pid({"cmd", "--console-history", "4242"}), 4242u);
  EXPECT_EQ(pid({"cmd", "--console-history", "4294967295"}), 4294967295u);
  for (std::vector<const char*> bad :
       {std::vector<const char*>{"cmd"}, {"cmd", "--console-history"}, {"cmd", "--console-history", "0"},
        {"cmd", "--console-history", "-5"}, {"cmd", "--console-history", "+5"},
        {"cmd", "--console-history", "12x"}, {"cmd", "--console-history", "4294967296"},
        {"cmd", "--console-history", "1", "2"}, {"cmd", "-o", "4242"}}) {
    SCOPED_TRACE(bad.size() > 2 ? bad[2] : "short");
    EXPECT_EQ(pid(bad), std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------------
// The resolver behind a capture, with a console whose history the table scripts.

const std::string TAB = "\t", F7 = "\x1b[18~", UP = "\x1b[A", F9 = "\x1b[20~";
using Read = std::optional<Entries>;
const Read FAILS = std::nullopt;

struct ResolveCase {
  const char* name;
  std::string keys;
  // What each read of the console's history gives, in order (the last one repeats).
  std::vector<Read> reads;
  Entries recorded;
  std::size_t unknown;
  std::size_t mismatches = 0;
  int pauses = 0;
};

Entries numbered(int from, int to, const std::string& prefix) {
  Entries out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::string typed(const Entries& lines) {
  std::string keys;
  for (const std::string& line : lines) keys += line + "\r";
  return keys;
}

Entries with(Entries entries, const std::string& last) {
  entries.push_back(last);
  return entries;
}

const ResolveCase RESOLVE_CASES[] = {
    {"tab_completion_takes_the_new_entry", "dir C:\\Pro" + TAB + "\r",
     {Entries{"dir \"C:\\Program Files\""}}, {"dir \"C:\\Program Files\""}, 0},
    {"f7_pick_of_an_older_entry", "echo one\recho two\r" + F7 + UP + "\r",
     {Entries{"echo one", "echo two", "echo one"}}, {"echo one", "echo two", "echo one"}, 0},
    {"f9_number_pick", "cd a\rdir\r" + F9 + "0\r", {Entries{"cd a", "dir", "cd a"}},
     {"cd a", "dir", "cd a"}, 0},
    // The console adds no repeat of its newest entry: an unchanged history cannot tell.
    {"repeat_of_newest_not_added", "echo one\recho two\r" + F7 + "\r",
     {Entries{"echo one", "echo two"}}, {"echo one", "echo two"}, 1, 0, 2},
    {"read_fails_nothing_recorded", "cd a\rdir x" + TAB + "\recho after\r", {FAILS},
     {"cd a", "echo after"}, 1},
    // After a line that went in unseen, the next read only learns the state again; the one
    // after that is trusted.
    {"after_a_failure_the_history_is_learnt_again",
     "dir a" + TAB + "\rdir b" + TAB + "\rdir c" + TAB + "\r",
     {FAILS, Entries{"dir a1", "dir b1"}, Entries{"dir a1", "dir b1", "dir c1"}}, {"dir c1"}, 2},
    {"console_slower_than_the_first_read", "type x" + TAB + "\r",
     {Entries{}, Entries{"type x.txt"}}, {"type x.txt"}, 0, 0, 1},
    {"full_history_drops_its_oldest", typed(numbered(0, 50, "echo ")) + "cd s" + TAB + "\r",
     {with(numbered(1, 50, "echo "), "cd sub")}, with(numbered(0, 50, "echo "), "cd sub"), 0},
    {"console_disagreeing_with_a_typed_line_is_counted", "echo a\rdir x" + TAB + "\r",
     {Entries{"echo b", "dir x1"}}, {"echo a", "dir x1"}, 0, 1},
    // Recorded as a typed line is: letters beyond ASCII kept, control characters left out.
    {"recorded_as_when_typed", "echo caf" + TAB + "\r", {Entries{"echo caf\xc3\xa9\x01"}},
     {"echo caf\xc3\xa9"}, 0},
    // A typed line with letters beyond ASCII is the console's entry as it stands.
    {"typed_letters_beyond_ascii_agree", "cd \xc3\x9c" "ber\rdir x" + TAB + "\r",
     {Entries{"cd \xc3\x9c" "ber", "dir x1"}}, {"cd \xc3\x9c" "ber", "dir x1"}, 0, 0},
    // The history emptied since (Alt+F7 in a program's prompt): no entry ran.
    {"emptied_history_gives_nothing", "dir\r" + F7 + "\r", {Entries{}}, {"dir"}, 1},
};

TEST(ConsoleHistoryResolver, RecordsWhatTheConsoleRan) {
  for (const ResolveCase& c : RESOLVE_CASES) {
    SCOPED_TRACE(c.name);
    std::size_t next = 0;
    int pauses = 0;
    ConsoleHistoryResolver resolver(
        [&]() -> Read {
          const Read& read = c.reads[next < c.reads.size() ? next : c.reads.size() - 1];
          ++next;
          return read;
        },
        [&] { ++pauses; }, /*reads=*/3);
    Entries recorded;
    CommandCapture capture([&](std::string_view line) {
      recorded.emplace_back(line);
      resolver.entered(line);
    });
    capture.set_resolver([&](std::string_view guess) { return resolver.resolve(guess); });
    capture.feed(c.keys);
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(capture.unknown_lines(), c.unknown);
    EXPECT_EQ(resolver.mismatches(), c.mismatches);
    EXPECT_EQ(pauses, c.pauses);
  }
}

// Certain lines never start a read: each read is a process start.
TEST(ConsoleHistoryResolver, TypedLinesReadNothing) {
  int reads = 0;
  ConsoleHistoryResolver resolver([&]() -> Read { ++reads; return Entries{}; }, [] {}, 3);
  CommandCapture capture([&](std::string_view line) { resolver.entered(line); });
  capture.set_resolver([&](std::string_view guess) { return resolver.resolve(guess); });
  capture.feed("echo abc\x1b[D\x1b[DX\recho two\r\x1b[A\x1b[A\r");
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace quendrel
