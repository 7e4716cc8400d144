/*
 * Tests the backwards history reader by building file text, reading it through the in-memory
 * FakeHistoryFile (or a real file in a temporary directory), and comparing the records as
 * (timestamp, command) pairs with what a forward reading of the same text gives. The helpers are
 * shared by every test: entries_of also checks each record's hash, anchor_after builds an anchor
 * from earlier records in the newest-first order the reader compares against, and read_text gives
 * a settled read that is never cancelled. A table pins down each format. Further tests move chunk
 * edges and short reads across long and multi-line entries, and cover the anchor, the number of
 * reads and bytes a pass costs, cancelling, failed reads and files that cannot be opened.
 */
#include "sync/history_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sync/fake_history_file.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::FakeHistoryFile;
using testing::FileStats;
using Entries = std::vector<std::pair<std::int64_t, std::string>>;

// Reduces records to (timestamp, command) pairs so that whole results compare with one EXPECT_EQ,
// and checks on the way that each stored hash equals command_hash of the record's own ts and cmd.
Entries entries_of(const std::vector<HistoryRecord>& records) {
  Entries out;
  for (const HistoryRecord& r : records) {
    // EXPECT rather than ASSERT, so a wrong hash is reported with its command and the comparison
    // of the pairs still runs.
    EXPECT_EQ(r.cmd_hash, command_hash(r.ts, r.cmd)) << r.cmd;
    out.emplace_back(r.ts, r.cmd);
  }
  return out;
}

// What the store keeps after offering `records`: the newest hashes first.
std::vector<std::int64_t> anchor_after(const std::vector<HistoryRecord>& records,
                                       std::size_t size = ANCHOR_SIZE) {
  // Walks the records from the end (the newest) and keeps at most `size` hashes. For records a, b,
  // c, d and size 3 it gives the hashes of d, c, b, the order in which EntryCollector::emit
  // compares them with its newest-first records.
  std::vector<std::int64_t> anchor;
  for (auto it = records.rbegin(); it != records.rend() && anchor.size() < size; ++it) {
    anchor.push_back(it->cmd_hash);
  }
  return anchor;
}

// The read never sees a cancel and uses the default FileEnd::Settled, so a last line without its
// LF is read like any other. A max_per_read above zero makes the fake return at most that many
// bytes per call.
ReadResult read_text(const std::string& text, HistoryFormat format,
                     const std::vector<std::int64_t>& anchor = {}, FileStats* stats = nullptr,
                     std::int64_t max_per_read = -1) {
  FakeHistoryFile file(text, stats);
  file.max_per_read = max_per_read;
  const std::atomic<bool> cancel{false};
  return read_new_records(file, format, anchor, cancel);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // After each replacement the search resumes after the inserted text. With "\n" replaced by
  // "\r\n" this is needed: resuming at the replacement's start would find the LF inside "\r\n"
  // again and never finish.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One table row: the name labels failures, `text` is the whole file and `expected` lists the
// entries in file order.
struct FormatCase {
  const char* name;
  HistoryFormat format;
  std::string text;
  Entries expected;
};

// Built once (function-local static) and shared by FormatsAsTable and
// LineEndVariantsGiveTheSameRecords, so each row must give the same records as written, with CR LF
// line ends (rows without a CR), and with its trailing LFs removed. The rows cover, per format,
// where an entry starts, how its lines join into one command, which lines are dropped, escapes and
// byte decoding, and malformed headers, which are kept as command text with timestamp 0.
const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
      {"bash timestamp then command", HistoryFormat::Bash, "#1700000000\nls -la\n",
       {{1700000000, "ls -la"}}},
      {"bash without timestamps at the start: one command per line", HistoryFormat::Bash,
       "first\n#5\nsecond\nthird\n", {{0, "first"}, {5, "second"}, {0, "third"}}},
      {"bash with timestamps: lines up to the next timestamp are one command", HistoryFormat::Bash,
       "#5\nfirst\nsecond\n#6\nthird\n", {{5, "first\nsecond"}, {6, "third"}}},
      {"bash first line of file is a command", HistoryFormat::Bash, "first\n#7\nsecond\n",
       {{0, "first"}, {7, "second"}}},
      {"bash hash with a letter is a command", HistoryFormat::Bash, "#12a4\nls\n",
       {{0, "#12a4"}, {0, "ls"}}},
      {"bash lone hash is a command", HistoryFormat::Bash, "#\nls\n", {{0, "#"}, {0, "ls"}}},
      {"bash negative or non-ascii digits are commands", HistoryFormat::Bash,
       "#-5\nx\n#\xd9\xa1\ny\n", {{0, "#-5"}, {0, "x"}, {0, "#\xd9\xa1"}, {0, "y"}}},
      {"bash timestamp above timestamp is dropped", HistoryFormat::Bash, "#1\n#2\ncmd\n",
       {{2, "cmd"}}},
      {"bash trailing timestamp is dropped", HistoryFormat::Bash, "cmd\n#9\n", {{0, "cmd"}}},
      {"bash without timestamps: empty lines are invisible", HistoryFormat::Bash,
       "a\n\n#3\n\n\ncmd\n\nb\n", {{0, "a"}, {3, "cmd"}, {0, "b"}}},
      {"bash with timestamps: blank lines kept inside a command, dropped at its edges",
       HistoryFormat::Bash, "#3\n\n\ncmd\n\n\na\n\n#4\nb\n", {{3, "cmd\n\n\na"}, {4, "b"}}},
      // As bash 5.2 writes them with HISTTIMEFORMAT set, lithist on: a loop typed over three
      // lines, a here-document with a blank line (bash adds a line end after it), a quoted
      // line end.
      {"bash with timestamps: multi-line commands as bash writes them", HistoryFormat::Bash,
       "#1797468814\nfor i in 1 2; do\necho $i\ndone\n#1797468815\ncat <<EOF\na\n\nb\nEOF\n\n"
       "#1797468815\necho \"x\n\ny\"\n#1797468816\necho end\n",
       {{1797468814, "for i in 1 2; do\necho $i\ndone"},
        {1797468815, "cat <<EOF\na\n\nb\nEOF"},
        {1797468815, "echo \"x\n\ny\""},
        {1797468816, "echo end"}}},
      // Without lithist bash joins the loop's lines with "; " itself; a here-document keeps them.
      {"bash with timestamps, lithist off", HistoryFormat::Bash,
       "#1797468812\nfor i in 1 2; do echo $i; done\n#1797468813\ncat <<EOF\na\nEOF\n\n",
       {{1797468812, "for i in 1 2; do echo $i; done"}, {1797468813, "cat <<EOF\na\nEOF"}}},
      // bash takes any "#<digits>" line for a timestamp, even inside a here-document.
      {"bash with timestamps: a timestamp line inside a command splits it", HistoryFormat::Bash,
       "#1\ncat <<EOF\n#2\nEOF\n", {{1, "cat <<EOF"}, {2, "EOF"}}},
      {"bash with timestamps: other hash lines are command text", HistoryFormat::Bash,
       "#1\necho a\n#12a4\n# note\n", {{1, "echo a\n#12a4\n# note"}}},
      {"bash with timestamps: the file's very first bytes decide", HistoryFormat::Bash,
       "\n#1\na\nb\n", {{1, "a"}, {0, "b"}}},
      {"bash with timestamps: a long timestamp on the first line", HistoryFormat::Bash,
       "#" + std::string(40, '1') + "\na\nb\n",
       {{static_cast<std::int64_t>(0xf837b571c71c71c7ULL), "a\nb"}}},
      {"bash timestamp wraps at 64 bits", HistoryFormat::Bash, "#18446744073709551617\nx\n",
       {{1, "x"}}},
      {"bash blanks kept", HistoryFormat::Bash, "  echo  hi  \n", {{0, "  echo  hi  "}}},
      {"zsh extended line", HistoryFormat::Zsh, ": 1700000000:0;git status\n",
       {{1700000000, "git status"}}},
      {"zsh command keeps later semicolons and blanks", HistoryFormat::Zsh,
       ": 12:3;a; b ;  \n", {{12, "a; b ;  "}}},
      {"zsh elapsed field is not examined", HistoryFormat::Zsh, ": 1:abc;x\n", {{1, "x"}}},
      {"zsh time without elapsed", HistoryFormat::Zsh, ": 5;x\n", {{5, "x"}}},
      {"zsh non-digit time stored whole", HistoryFormat::Zsh, ": 17a:0;x\n",
       {{0, ": 17a:0;x"}}},
      {"zsh no digits before colon stored whole", HistoryFormat::Zsh, ": :0;x\n",
       {{0, ": :0;x"}}},
      {"zsh missing blank stored whole", HistoryFormat::Zsh, ":1:0;x\n", {{0, ":1:0;x"}}},
      {"zsh empty command gives nothing", HistoryFormat::Zsh, ": 123:0;\nls\n", {{0, "ls"}}},
      {"zsh backslash at the line end joins the next line", HistoryFormat::Zsh,
       ": 9:0;echo a \\\nb\n: 10:0;c\n", {{9, "echo a \nb"}, {10, "c"}}},
      // As zsh 5.9 writes them: a line end inside a command becomes backslash and LF; a
      // command ending in a backslash, or a backslash and blanks, gets one blank more.
      {"zsh multi-line commands as zsh writes them, extended history", HistoryFormat::Zsh,
       ": 1797468824:0;for i in 1 2; do\\\necho $i\\\ndone\n"
       ": 1797468825:0;cat <<EOF\\\na\\\n\\\nb\\\nEOF\n"
       ": 1797468825:0;echo \\\\ \n: 1797468825:0;echo a\\\\  \n"
       ": 1797468826:0;echo a \\\\\nb\n",
       {{1797468824, "for i in 1 2; do\necho $i\ndone"},
        {1797468825, "cat <<EOF\na\n\nb\nEOF"},
        {1797468825, "echo \\\\"},
        {1797468825, "echo a\\\\ "},
        {1797468826, "echo a \\\nb"}}},
      {"zsh multi-line commands, extended history off", HistoryFormat::Zsh,
       "for i in 1 2; do\\\necho $i\\\ndone\necho \\\\ \nls\n",
       {{0, "for i in 1 2; do\necho $i\ndone"}, {0, "echo \\\\"}, {0, "ls"}}},
      // As zsh 5.9 writes and reads them: without extended history a command starting with
      // ":" is written as "\:"; only that one backslash goes, and an extended line keeps it.
      {"zsh escaped leading colon, extended history off", HistoryFormat::Zsh,
       "\\: one\n\\:two\\\nmore\n\\:\n\\\\:x\na\\:b\n: 1700000000:0;\\:y\n",
       {{0, ": one"}, {0, ":two\nmore"}, {0, ":"}, {0, "\\\\:x"}, {0, "a\\:b"},
        {1700000000, "\\:y"}}},
      {"zsh continued lines that look like entries are command text", HistoryFormat::Zsh,
       ": 1:0;echo \\\n: 2:0;x\n", {{1, "echo \n: 2:0;x"}}},
      {"zsh empty line below a continued one ends the command", HistoryFormat::Zsh,
       "a\\\n\nb\n", {{0, "a\n"}, {0, "b"}}},
      {"zsh backslash on the last line of the file stays", HistoryFormat::Zsh,
       "a\n: 3:0;echo \\\n", {{0, "a"}, {3, "echo \\"}}},
      {"zsh one blank after a final backslash is dropped, inner ones kept", HistoryFormat::Zsh,
       "a\\ \nb \\ \\\nc\\   \n", {{0, "a\\"}, {0, "b \\ \nc\\  "}}},
      {"zsh metafied bytes decoded on every line", HistoryFormat::Zsh,
       ": 4:0;echo \xE4\xBD\x83\x80\\\n\xE5\xA5\xBD\n",
       {{4, "echo \xE4\xBD\xA0\n\xE5\xA5\xBD"}}},
      {"plain lines", HistoryFormat::Plain, "a\n\n b \n#1\nc\n",
       {{0, "a"}, {0, " b "}, {0, "#1"}, {0, "c"}}},
      {"plain bytes untouched", HistoryFormat::Plain, "caf\xc3\xa9\n\x1b[31m\n",
       {{0, "caf\xc3\xa9"}, {0, "\x1b[31m"}}},
      {"only line ends", HistoryFormat::Plain, "\n\r\n\n", {}},
      {"one CR removed, the next kept", HistoryFormat::Plain, "a\r\r\nb\n", {{0, "a\r"}, {0, "b"}}},
      // zsh metafies NUL and 0x83..0xA2: "echo 你好 🎉" as zsh writes it comes back as typed.
      {"zsh metafied bytes decoded", HistoryFormat::Zsh,
       ": 1:0;echo \xE4\xBD\x83\x80\xE5\xA5\xBD \xF0\x83\xBF\x83\xAE\x83\xA9\n",
       {{1, "echo \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x8E\x89"}}},
      {"zsh metafied NUL, meta itself, and a cut-off meta", HistoryFormat::Zsh,
       "a\x83\x20" "b\x83\xA3\n: 2:0;x\x83\n",
       {{0, std::string("a\0b\x83", 4)}, {2, "x\x83"}}},
      {"fish entries", HistoryFormat::Fish,
       "- cmd: cd /tmp\n  when: 1700000000\n  paths:\n    - /tmp\n- cmd: ls\n  when: 5\n",
       {{1700000000, "cd /tmp"}, {5, "ls"}}},
      {"fish escapes", HistoryFormat::Fish,
       "- cmd: printf 'a\\\\b\\nc' \\t\\\n  when: 7\n",
       {{7, "printf 'a\\b\nc' \\t\\"}}},
      {"fish entry without when", HistoryFormat::Fish, "- cmd: echo  x \n- cmd:   ls\n",
       {{0, "echo  x "}, {0, "ls"}}},
      {"fish empty command and foreign lines give nothing", HistoryFormat::Fish,
       "junk\n  when: 3\n- cmd:\n  when: 4\n#1\n- cmd: ok\n",
       {{0, "ok"}}},
      {"fish when with trailing bytes", HistoryFormat::Fish, "- cmd: a\n  when: 12x\n",
       {{12, "a"}}},
      {"powershell lines", HistoryFormat::PowerShell, "Get-ChildItem\ngit status\n",
       {{0, "Get-ChildItem"}, {0, "git status"}}},
      {"powershell backtick continues", HistoryFormat::PowerShell,
       "Get-Item `\n  -Path x `\n  -Force\nls\n",
       {{0, "Get-Item \n  -Path x \n  -Force"}, {0, "ls"}}},
      {"powershell continued first line", HistoryFormat::PowerShell, "a`\nb\n", {{0, "a\nb"}}},
      {"powershell byte-order mark", HistoryFormat::PowerShell, "\xEF\xBB\xBF" "first\nsecond\n",
       {{0, "first"}, {0, "second"}}},
      {"powershell byte-order mark on a continued line", HistoryFormat::PowerShell,
       "\xEF\xBB\xBF`\nx\n", {{0, "\nx"}}},
      {"powershell backtick on the last line stays", HistoryFormat::PowerShell, "a\necho `\n",
       {{0, "a"}, {0, "echo `"}}},
      {"powershell backtick inside a line is text", HistoryFormat::PowerShell, "a`b\nc\n",
       {{0, "a`b"}, {0, "c"}}},
  };
  // Returns a reference to the static table; no copy is made per test.
  return cases;
}

// Every row is read whole with no anchor, so each one must report no anchor match and a complete
// read.
TEST(HistoryReaderTest, FormatsAsTable) {
  for (const FormatCase& c : format_cases()) {
    const ReadResult r = read_text(c.text, c.format);
    EXPECT_EQ(entries_of(r.records), c.expected) << c.name;
    EXPECT_FALSE(r.anchor_matched) << c.name;
    EXPECT_TRUE(r.complete) << c.name;
  }
}

// Line ends do not change what a file means: CR LF equals LF, and a missing final LF
// loses nothing.
TEST(HistoryReaderTest, LineEndVariantsGiveTheSameRecords) {
  for (const FormatCase& c : format_cases()) {
    // Rows already holding a CR are skipped here. Turning "a\r\r\nb\n" into CR LF gives
    // "a\r\r\r\n", and since only one CR is removed per line the command would change.
    if (c.text.find('\r') == std::string::npos) {
      const std::string crlf = replace_all(c.text, "\n", "\r\n");
      EXPECT_EQ(entries_of(read_text(crlf, c.format).records), c.expected) << c.name << " (CR LF)";
    }
    // Strips every trailing LF. For "\n\r\n\n" this stops at "\n\r", whose last line is a lone CR
    // that becomes empty and is dropped. The settled read takes the final line without its LF, so
    // nothing is lost.
    std::string unterminated = c.text;
    while (!unterminated.empty() && unterminated.back() == '\n') unterminated.pop_back();
    EXPECT_EQ(entries_of(read_text(unterminated, c.format).records), c.expected)
        << c.name << " (no final LF)";
  }
}

// Each rejected line breaks the extended shape in a different place: too short, two blanks after
// the colon, ";" before the time, "#" instead of ":", or a blank where ";" belongs.
TEST(HistoryReaderTest, ParseZshExtendedRejectsShortOrMalformedLines) {
  const std::vector<std::string> rejects = {"", ": 1;", ":  1:0;x", ": ;1:0;x", "# 1:0;x",
                                            ": 1:0 x"};
  for (const std::string& line : rejects) {
    std::int64_t ts = -7;
    std::string_view cmd = "untouched";
    EXPECT_FALSE(parse_zsh_extended(line, ts, cmd)) << line;
  }
  std::int64_t ts = 0;
  std::string_view cmd;
  // The smallest accepted line. It gives an empty command, which the reader drops (see the "zsh
  // empty command gives nothing" row).
  ASSERT_TRUE(parse_zsh_extended(": 1:0;", ts, cmd));  // accepted, with an empty command
  EXPECT_EQ(ts, 1);
  EXPECT_TRUE(cmd.empty());
}

// Each long line is 10000 bytes, more than two 4096-byte chunks, so its bytes arrive in three
// reads and must be joined through the reader's Carry.
TEST(HistoryReaderTest, LongLinesCrossingChunksComeBackWhole) {
  std::string long_line;
  // Letters only, from a fixed formula, so the line holds no LF or CR and stays the same between
  // runs.
  for (int i = 0; i < 10000; ++i) long_line += static_cast<char>('a' + (i * 7) % 26);
  const struct {
    const char* name;
    std::string text;
    Entries expected;
  } cases[] = {
      {"in the middle", "short\n" + long_line + "\nend\n", {{0, "short"}, {0, long_line}, {0, "end"}}},
      {"first line", long_line + "\nend\n", {{0, long_line}, {0, "end"}}},
      {"last line without LF", "start\n" + long_line, {{0, "start"}, {0, long_line}}},
      {"the whole file", long_line, {{0, long_line}}},
      {"ends exactly at a chunk edge", std::string(4095, 'x') + "\n" + long_line + "\n",
       {{0, std::string(4095, 'x')}, {0, long_line}}},
  };
  // The last case puts a 4095-byte line plus its LF, exactly one chunk of bytes, above the long
  // line.
  for (const auto& c : cases) {
    EXPECT_EQ(entries_of(read_text(c.text, HistoryFormat::Plain).records), c.expected) << c.name;
  }
  // The timestamp of a long bash command is found above it.
  EXPECT_EQ(entries_of(read_text("#42\n" + long_line + "\n", HistoryFormat::Bash).records),
            (Entries{{42, long_line}}));
}

// Lines of every length met at every position against chunk edges, compared with a plain
// forward split of the same bytes; also through a file layer giving short reads.
TEST(HistoryReaderTest, BackwardReadAgreesWithForwardSplit) {
  // A fixed seed keeps the random file, and so any failure, reproducible.
  std::mt19937 random(20240521);
  std::string text;
  Entries expected;
  for (int i = 0; i < 400; ++i) {
    // About one line in three may be up to 8999 bytes long, crossing one or two chunk edges; the
    // rest are under 80 bytes. Lengths of 0 give empty lines, which Plain drops.
    const std::size_t length = random() % 3 == 0 ? random() % 9000 : random() % 80;
    std::string line;
    // Printable ASCII only (95 characters from the blank upward), so a line never holds an LF or
    // CR of its own.
    for (std::size_t j = 0; j < length; ++j) line += static_cast<char>(' ' + random() % 95);
    // About one line in five gets a trailing CR. The expected text removes it and drops lines that
    // end up empty, as the reader does.
    if (random() % 5 == 0) line += '\r';
    text += line + "\n";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) expected.emplace_back(0, line);
  }
  EXPECT_EQ(entries_of(read_text(text, HistoryFormat::Plain).records), expected);
  // The same file through a layer returning at most 1000 bytes per call must give the same
  // records, so short reads may not shift the chunk bytes.
  EXPECT_EQ(entries_of(read_text(text, HistoryFormat::Plain, {}, nullptr, 1000).records),
            expected);
}

// Four bash entries read first; two more are then appended and read back against anchors of three,
// two and one hash taken from the first read.
TEST(HistoryReaderTest, AnchorStopsTheReadAtStoredHistory) {
  const std::string old_text = "#1\nmake\n#2\nmake test\n#3\ngit add .\n#4\ngit commit\n";
  const ReadResult first = read_text(old_text, HistoryFormat::Bash);
  ASSERT_EQ(first.records.size(), 4u);
  const std::string grown = old_text + "#5\ngit push\n#6\nls\n";

  const struct {
    const char* name;
    std::size_t anchor_size;
  } sizes[] = {{"three hashes", 3}, {"two hashes", 2}, {"one hash", 1}};
  for (const auto& s : sizes) {
    // With one hash the reader meets ls, git push and then git commit. Its newest-first records
    // end in the anchor's hash, so that record is removed and reading stops with the two new ones.
    const ReadResult r = read_text(grown, HistoryFormat::Bash, anchor_after(first.records, s.anchor_size));
    EXPECT_TRUE(r.anchor_matched) << s.name;
    EXPECT_EQ(entries_of(r.records), (Entries{{5, "git push"}, {6, "ls"}})) << s.name;
  }

  // The anchor's commands repeated at the very end: nothing is new.
  const ReadResult repeated = read_text(old_text + "#2\nmake test\n#3\ngit add .\n#4\ngit commit\n",
                                        HistoryFormat::Bash, anchor_after(first.records));
  EXPECT_TRUE(repeated.anchor_matched);
  EXPECT_TRUE(repeated.records.empty());

  // Unchanged: nothing new.
  const ReadResult unchanged = read_text(old_text, HistoryFormat::Bash, anchor_after(first.records));
  EXPECT_TRUE(unchanged.anchor_matched);
  EXPECT_TRUE(unchanged.records.empty());
}

// Multi-line entries met against the anchor: a window of 1 to 3 entries, each of several lines.
TEST(HistoryReaderTest, AnchorStopsAtMultiLineEntries) {
  // Each old text holds four entries of several lines; `added` appends two, and only those may
  // come back at every anchor size.
  const struct {
    const char* name;
    HistoryFormat format;
    std::string old_text;
    std::string added;
    Entries expected;
  } cases[] = {
      {"fish", HistoryFormat::Fish,
       "- cmd: make\n  when: 1\n- cmd: cd a\n  when: 2\n  paths:\n    - a\n"
       "- cmd: echo 1\\n2\n  when: 3\n- cmd: ls\n  when: 4\n",
       "- cmd: git push\n  when: 5\n  paths:\n    - x\n- cmd: ls\n  when: 6\n",
       {{5, "git push"}, {6, "ls"}}},
      {"powershell", HistoryFormat::PowerShell,
       "\xEF\xBB\xBF" "make\r\ncd a `\r\n  b\r\necho `\r\n1\r\nls\r\n",
       "git `\r\n push\r\ndir\r\n", {{0, "git \n push"}, {0, "dir"}}},
      // The same command twice in the run: only the newest copies make the anchor.
      {"bash with timestamps", HistoryFormat::Bash,
       "#1\nfor f in *; do\n  echo $f\ndone\n#2\ncat <<EOF\na\n\nb\nEOF\n\n"
       "#3\nfor f in *; do\n  echo $f\ndone\n#3\nprintf '%s\n\n' x\n",
       "#5\ncat <<EOF\na\n\nb\nEOF\n\n#6\nls\n",
       {{5, "cat <<EOF\na\n\nb\nEOF"}, {6, "ls"}}},
      {"zsh", HistoryFormat::Zsh,
       ": 1:0;for f in *; do\\\n  echo $f\\\ndone\n: 2:0;cat <<EOF\\\na\\\n\\\nb\\\nEOF\n"
       "echo a\\\\ \n: 3:0;x\\\ny\n",
       ": 5:0;cat <<EOF\\\na\\\n\\\nb\\\nEOF\n: 6:0;ls\n",
       {{5, "cat <<EOF\na\n\nb\nEOF"}, {6, "ls"}}},
  };
  for (const auto& c : cases) {
    const ReadResult first = read_text(c.old_text, c.format);
    ASSERT_EQ(first.records.size(), 4u) << c.name;
    // Tries every anchor size from one hash to ANCHOR_SIZE, the size anchor_after uses by default.
    for (std::size_t size = 1; size <= ANCHOR_SIZE; ++size) {
      const std::vector<std::int64_t> anchor = anchor_after(first.records, size);
      const ReadResult grown = read_text(c.old_text + c.added, c.format, anchor);
      EXPECT_TRUE(grown.anchor_matched) << c.name << ", anchor of " << size;
      EXPECT_EQ(entries_of(grown.records), c.expected) << c.name << ", anchor of " << size;
      // Read again with nothing added, the newest entries match the anchor at once and are
      // removed, so no records remain.
      const ReadResult unchanged = read_text(c.old_text, c.format, anchor);
      EXPECT_TRUE(unchanged.anchor_matched) << c.name << ", anchor of " << size;
      EXPECT_TRUE(unchanged.records.empty()) << c.name << ", anchor of " << size;
    }
  }
}

// Entries of several lines, some longer than a chunk, at every position against chunk edges
// and through short reads: the backwards read gives what a forward reading of the file gives.
TEST(HistoryReaderTest, MultiLineEntriesAcrossChunkEdges) {
  // A fixed seed for a reproducible file of 300 entries in each of four formats, written the way
  // each format stores multi-line commands.
  std::mt19937 random(7031);
  auto some_text = [&](std::size_t length) {
    std::string text;
    for (std::size_t j = 0; j < length; ++j) text += static_cast<char>('a' + random() % 26);
    return text;
  };
  std::string fish;
  std::string powershell = "\xEF\xBB\xBF";
  std::string bash;
  std::string zsh;
  Entries fish_expected;
  Entries powershell_expected;
  Entries bash_expected;
  Entries zsh_expected;
  for (int i = 0; i < 300; ++i) {
    const std::size_t parts = 1 + random() % 4;
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < parts; ++p) {
      // About one part in seven is up to 6000 bytes long, longer than a chunk; the others are 1 to
      // 60 letters.
      lines.push_back(some_text(random() % 7 == 0 ? 1 + random() % 6000 : 1 + random() % 60));
    }
    std::string command;
    std::string escaped;
    std::string continued;
    std::string zsh_lines;
    std::string with_blanks;  // bash and zsh commands may hold blank lines
    for (std::size_t p = 0; p < parts; ++p) {
      // The parts joined with LF: the text every format must return, before blank lines are added.
      command += (p ? "\n" : "") + lines[p];
      // fish stores a line end in a command as the two characters backslash and "n".
      escaped += (p ? "\\n" : "") + lines[p];
      // PowerShell ends every part but the last with a backtick, and uses CR LF line ends.
      continued += lines[p] + (p + 1 < parts ? "`\r\n" : "\r\n");
      // A blank line goes before about a quarter of the later parts, never before the first, so it
      // lies inside the command and is not dropped as an edge blank line.
      const std::string blank = p > 0 && random() % 4 == 0 ? "\n" : "";
      with_blanks += (p ? "\n" : "") + blank + lines[p];
      // zsh writes each line end in a command as backslash LF, so a blank line adds one more
      // backslash LF line.
      zsh_lines += (p ? "\\\n" : "") + std::string(blank.empty() ? "" : "\\\n") + lines[p];
    }
    const std::int64_t when = 1600000000 + i;
    fish += "- cmd: " + escaped + "\n  when: " + std::to_string(when) + "\n";
    // Every third fish entry carries a paths block, whose lines must not become commands.
    if (i % 3 == 0) fish += "  paths:\n    - " + some_text(20) + "\n";
    fish_expected.emplace_back(when, command);
    powershell += continued;
    powershell_expected.emplace_back(0, command);
    bash += "#" + std::to_string(when) + "\n" + with_blanks + "\n";
    bash_expected.emplace_back(when, with_blanks);
    // Odd entries get the extended header; even ones are bare lines with timestamp 0, so both zsh
    // shapes meet chunk edges.
    zsh += (i % 2 ? ": " + std::to_string(when) + ":0;" : std::string()) + zsh_lines + "\n";
    zsh_expected.emplace_back(i % 2 ? when : 0, with_blanks);
  }
  // Each format is read once with whole reads and once with reads of at most 1000 bytes.
  for (const std::int64_t max_per_read : {std::int64_t{-1}, std::int64_t{1000}}) {
    EXPECT_EQ(entries_of(read_text(fish, HistoryFormat::Fish, {}, nullptr, max_per_read).records),
              fish_expected);
    EXPECT_EQ(entries_of(read_text(powershell, HistoryFormat::PowerShell, {}, nullptr, max_per_read)
                             .records),
              powershell_expected);
    EXPECT_EQ(entries_of(read_text(bash, HistoryFormat::Bash, {}, nullptr, max_per_read).records),
              bash_expected);
    EXPECT_EQ(entries_of(read_text(zsh, HistoryFormat::Zsh, {}, nullptr, max_per_read).records),
              zsh_expected);
  }
  // An anchor deep in the file is still found with entries straddling chunk edges.
  const std::vector<HistoryRecord> all = read_text(fish, HistoryFormat::Fish).records;
  // The anchor is built from the first 200 records only, so the reader must find it deep in the
  // file, past many chunk edges.
  const std::vector<HistoryRecord> head(all.begin(), all.begin() + 200);
  const ReadResult r = read_text(fish, HistoryFormat::Fish, anchor_after(head));
  EXPECT_TRUE(r.anchor_matched);
  EXPECT_EQ(entries_of(r.records), Entries(fish_expected.begin() + 200, fish_expected.end()));
}

// A chunk edge at every byte of a multi-line command, blank line included: it comes back
// whole, both on a first read and when it is the anchor of the next one.
TEST(HistoryReaderTest, ChunkEdgeInsideAMultiLineCommand) {
  // One multi-line command (with a blank line) per format, placed so the chunk edge can be put at
  // each of its bytes.
  const struct {
    const char* name;
    HistoryFormat format;
    std::string head;     // entries above the command
    std::string written;  // the command as the shell writes it
    std::string tail;     // the start of the entry below it, before its padding
  } cases[] = {
      {"bash", HistoryFormat::Bash, "#1\necho first\n",
       "#2\ncat <<EOF\nfor i in 1 2; do\n\n  echo $i\ndone\nEOF\n\n", "#3\necho "},
      {"zsh", HistoryFormat::Zsh, ": 1:0;echo first\n",
       ": 2:0;cat <<EOF\\\nfor i in 1 2; do\\\n\\\n  echo $i\\\ndone\\\nEOF\n", ": 3:0;echo "},
  };
  // The command as both shells must return it: line ends restored, the blank line kept, the blank
  // line after EOF in the bash text dropped.
  const std::string command = "cat <<EOF\nfor i in 1 2; do\n\n  echo $i\ndone\nEOF";
  for (const auto& c : cases) {
    // With `shift` 0 the last chunk begins right below the command; each step moves its
    // edge one byte up into it.
    const std::size_t below = READ_CHUNK_SIZE - c.tail.size() - 1;
    // shift runs up to written.size(), so the edge visits every byte of the command text, the last
    // step putting it at the start of the command.
    for (std::size_t shift = 0; shift <= c.written.size(); ++shift) {
      const std::string padding(below - shift, 'x');
      const std::string text = c.head + c.written + c.tail + padding + "\n";
      // Checks the arithmetic above: the last chunk starts head.size() + written.size() - shift
      // bytes into the file.
      ASSERT_EQ(text.size() - READ_CHUNK_SIZE, c.head.size() + c.written.size() - shift);
      // The tail and its padding form the third command, so the bottom entry is long enough to
      // fill the last chunk.
      const Entries expected = {{1, "echo first"}, {2, command}, {3, "echo " + padding}};
      const ReadResult first = read_text(text, c.format);
      EXPECT_EQ(entries_of(first.records), expected) << c.name << ", shift " << shift;

      // The anchor is made from the first two records, so the next read must find the split
      // command whole again and return only the third.
      const std::vector<HistoryRecord> older(first.records.begin(), first.records.begin() + 2);
      const ReadResult next = read_text(text, c.format, anchor_after(older));
      EXPECT_TRUE(next.anchor_matched) << c.name << ", shift " << shift;
      EXPECT_EQ(entries_of(next.records), Entries{expected[2]}) << c.name << ", shift " << shift;
    }
  }
}

// A second pass over a long history of multi-line commands, grown by one of them, reads only
// its end: one chunk, and for bash the few bytes at the start that say how the file is read.
TEST(HistoryReaderTest, GrownFileOfMultiLineCommandsCostsOneChunk) {
  // `reads` is the expected number of calls to the file layer: bash makes one for its file-start
  // bytes and one for the last chunk, zsh only the chunk.
  const struct {
    const char* name;
    HistoryFormat format;
    std::function<std::string(int)> entry;
    int reads;
  } cases[] = {
      {"bash", HistoryFormat::Bash,
       [](int i) { return "#" + std::to_string(1600000000 + i) + "\nfor f in " +
                          std::to_string(i) + "; do\n\n  echo $f\ndone\n"; },
       2},
      {"zsh", HistoryFormat::Zsh,
       [](int i) { return ": " + std::to_string(1600000000 + i) + ":0;for f in " +
                          std::to_string(i) + "; do\\\n\\\n  echo $f\\\ndone\n"; },
       1},
  };
  for (const auto& c : cases) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += c.entry(i);
    // The file is over 100 chunks long, so a pass that read much more than its end would show in
    // the counts below.
    ASSERT_GT(text.size(), 100u * READ_CHUNK_SIZE) << c.name;
    const std::vector<std::int64_t> anchor = anchor_after(read_text(text, c.format).records);

    FileStats stats;
    // One more entry is appended and the read uses the anchor of all the earlier ones.
    const ReadResult r = read_text(text + c.entry(20000), c.format, anchor, &stats);
    EXPECT_TRUE(r.anchor_matched) << c.name;
    EXPECT_EQ(entries_of(r.records),
              (Entries{{1600020000, "for f in 20000; do\n\n  echo $f\ndone"}})) << c.name;
    EXPECT_EQ(stats.reads.load(), c.reads) << c.name;
    // Apart from one chunk the read may cost only a few bytes: the bash file-start bytes.
    EXPECT_LE(stats.bytes_read.load(), READ_CHUNK_SIZE + 64) << c.name;
  }
}

// A file-sync tool replaces a history file by writing a new copy beside it and renaming it
// into place, moving the old one aside first, possibly while the reader has it open. The open
// file keeps its old bytes; the next read finds the anchor in the new file and returns only
// what is new.
TEST(HistoryReaderTest, FileReplacedByRenameIsReadFromTheAnchor) {
  // Each case's `after` is `before` with one entry appended, so the anchor from `before` lies just
  // above the new entry.
  const struct {
    const char* name;
    HistoryFormat format;
    std::string before;
    std::string after;
    Entries expected_new;
  } cases[] = {
      {"bash", HistoryFormat::Bash, "#1\nmake\n#2\nmake test\n#3\nls\n",
       "#1\nmake\n#2\nmake test\n#3\nls\n#4\ngit push\n", {{4, "git push"}}},
      {"fish", HistoryFormat::Fish, "- cmd: a\n  when: 1\n- cmd: b\n  when: 2\n",
       "- cmd: a\n  when: 1\n- cmd: b\n  when: 2\n- cmd: c\\nd\n  when: 3\n",
       {{3, "c\nd"}}},
      {"powershell", HistoryFormat::PowerShell, "a\r\nb `\r\nc\r\n",
       "a\r\nb `\r\nc\r\nd\r\n", {{0, "d"}}},
  };
  const std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    testing::TempDir dir;
    const SourceSpec source{"synced", c.format, dir.file("history")};
    testing::write_file(source.path, c.before);
    // Reads the real file through the source overload and builds an anchor from its newest
    // records.
    const ReadResult first = read_new_records(source, {}, cancel);
    ASSERT_FALSE(first.records.empty()) << c.name;
    const std::vector<std::int64_t> anchor = anchor_after(first.records);

    // Opened before the replacement, so it goes on reading the old bytes after both renames.
    const std::unique_ptr<HistoryFile> held = open_source_file(source.path);
    ASSERT_NE(held, nullptr) << c.name;
    testing::write_file(dir.file("history.sync-tmp"), c.after);
    std::error_code error;
    // The reader's share mode lets the open file be moved aside.
    std::filesystem::rename(dir.path() / "history", dir.path() / "history.old", error);
    ASSERT_FALSE(error) << c.name << ": " << error.message();
    std::filesystem::rename(dir.path() / "history.sync-tmp", dir.path() / "history", error);
    ASSERT_FALSE(error) << c.name << ": " << error.message();

    // The held file still holds exactly the old text, whose newest records are the anchor, so
    // nothing comes back.
    const ReadResult old_copy = read_new_records(*held, c.format, anchor, cancel);
    EXPECT_TRUE(old_copy.anchor_matched) << c.name;
    EXPECT_TRUE(old_copy.records.empty()) << c.name;
    // A new open reaches the renamed copy, finds the anchor above the appended entry and returns
    // that entry only.
    const ReadResult next = read_new_records(source, anchor, cancel);
    EXPECT_TRUE(next.anchor_matched) << c.name;
    EXPECT_EQ(entries_of(next.records), c.expected_new) << c.name;
  }
}

TEST(HistoryReaderTest, LostAnchorReadsTheWholeFile) {
  // The anchor is taken from the file a, b, c, d, newest first.
  const std::vector<std::int64_t> anchor = anchor_after(read_text("a\nb\nc\nd\n", HistoryFormat::Plain).records);
  const struct {
    const char* name;
    std::string text;
    Entries expected;
  } cases[] = {
      {"truncated", "a\nb\n", {{0, "a"}, {0, "b"}}},
      {"rewritten", "x\nb\nc\ny\n", {{0, "x"}, {0, "b"}, {0, "c"}, {0, "y"}}},
      {"anchor out of order", "d\nc\nb\n", {{0, "d"}, {0, "c"}, {0, "b"}}},
  };
  for (const auto& c : cases) {
    // When no match is found the reader runs to the file's start, so the read is complete and
    // every line is returned.
    const ReadResult r = read_text(c.text, HistoryFormat::Plain, anchor);
    EXPECT_FALSE(r.anchor_matched) << c.name;
    EXPECT_TRUE(r.complete) << c.name;
    EXPECT_EQ(entries_of(r.records), c.expected) << c.name;
  }
}

TEST(HistoryReaderTest, UnchangedLargeFileCostsOneChunk) {
  std::string text;
  // Single-line zsh entries, over 100 chunks in all.
  for (int i = 0; i < 50000; ++i) text += ": " + std::to_string(1600000000 + i) + ":0;cmd " + std::to_string(i) + "\n";
  ASSERT_GT(text.size(), 100u * READ_CHUNK_SIZE);
  const std::vector<std::int64_t> anchor = anchor_after(read_text(text, HistoryFormat::Zsh).records);

  FileStats stats;
  // The anchor and the new line both lie in the last chunk, so exactly one read of exactly one
  // chunk is enough.
  const ReadResult r = read_text(text + ": 1700000000:0;new\n", HistoryFormat::Zsh, anchor, &stats);
  EXPECT_EQ(entries_of(r.records), (Entries{{1700000000, "new"}}));
  EXPECT_EQ(stats.reads.load(), 1);
  EXPECT_EQ(stats.bytes_read.load(), READ_CHUNK_SIZE);
}

TEST(HistoryReaderTest, CancelStopsBeforeTheNextChunk) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  FileStats stats;
  FakeHistoryFile file(text, &stats);
  std::atomic<bool> cancel{false};
  // The hook runs before the second read (index 1). Cancel is tested only before each chunk, so
  // that read still happens and the third is never made.
  file.before_read = [&](int index) {
    if (index == 1) cancel = true;
  };
  const ReadResult r = read_new_records(file, HistoryFormat::Plain, {}, cancel);
  EXPECT_EQ(stats.reads.load(), 2);
  EXPECT_FALSE(r.complete);

  const std::atomic<bool> already{true};
  // Shares `stats` with the first file, so an unchanged count of 2 shows that this read made no
  // call at all: cancel is tested before the bash file-start read too.
  FakeHistoryFile untouched(text, &stats);
  const ReadResult none = read_new_records(untouched, HistoryFormat::Bash, {}, already);
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(stats.reads.load(), 2);
}

// A read failing in the middle keeps the whole lines below the failure, drops the line cut by
// it, and leaves the topmost bash command out: its timestamp line may be in the unread part.
TEST(HistoryReaderTest, FailedReadKeepsExactlyTheWholeRecordsBelowIt) {
  std::string text;
  // Offset of each record's timestamp line, used to work out which records lie wholly in the part
  // that was read.
  std::vector<std::size_t> starts;  // where each record's timestamp line begins
  Entries all;
  for (int i = 0; i < 1000; ++i) {
    starts.push_back(text.size());
    text += "#" + std::to_string(1000 + i) + "\ncommand number " + std::to_string(i) + "\n";
    all.emplace_back(1000 + i, "command number " + std::to_string(i));
  }
  // The file's size moves the chunk edges; the cut then falls on either kind of line.
  for (std::size_t extra = 0; extra < 40; extra += 3) {
    const std::string file_text = text + std::string(extra, '\n');
    const auto size = static_cast<std::int64_t>(file_text.size());
    // The fourth chunk from the end fails; the three below it were read.
    const std::int64_t fail_at = size - 3 * READ_CHUNK_SIZE - 10;
    const std::int64_t read_from = size - 3 * READ_CHUNK_SIZE;
    Entries expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // A record is kept only when the LF above its timestamp line was read. A timestamp line
      // starting exactly at read_from is not whole, because its line start is unseen; one starting
      // a byte later is.
      if (static_cast<std::int64_t>(starts[i]) - 1 >= read_from) expected.push_back(all[i]);
    }
    // Enough records lie below the failure for the comparison to mean something at every step.
    ASSERT_GT(expected.size(), 100u);

    // With reads of at most 512 bytes the failing byte is met in a short read, and the result must
    // be the same.
    for (const std::int64_t max_per_read : {std::int64_t{-1}, std::int64_t{512}}) {
      FakeHistoryFile file(file_text, nullptr);
      file.fail_at = fail_at;
      file.max_per_read = max_per_read;
      const std::atomic<bool> cancel{false};
      const ReadResult r = read_new_records(file, HistoryFormat::Bash, {}, cancel);
      // The read stopped early, so it is incomplete and cannot have met an anchor.
      EXPECT_FALSE(r.complete);
      EXPECT_FALSE(r.anchor_matched);
      EXPECT_EQ(entries_of(r.records), expected) << "extra " << extra << ", max_per_read " << max_per_read;
    }
  }
}

TEST(HistoryReaderTest, UnopenableOrEmptySourceGivesNothing) {
  const std::atomic<bool> cancel{false};
  SourceSpec spec{"s", HistoryFormat::Plain, "/nowhere"};
  // An opener that gives no file: the result is empty.
  const HistoryFileOpener none = [](const std::string&) { return std::unique_ptr<HistoryFile>(); };
  EXPECT_TRUE(read_new_records(spec, {}, cancel, none).records.empty());
  // A file of size 0 is not read at all and gives an empty result.
  const HistoryFileOpener empty = [](const std::string&) {
    return std::unique_ptr<HistoryFile>(new FakeHistoryFile("", nullptr));
  };
  EXPECT_TRUE(read_new_records(spec, {}, cancel, empty).records.empty());
  // The same path through an opener that gives a small file yields its one line, showing the empty
  // results above come from the opener.
  const HistoryFileOpener some = [](const std::string&) {
    return std::unique_ptr<HistoryFile>(new FakeHistoryFile("a\n", nullptr));
  };
  EXPECT_EQ(entries_of(read_new_records(spec, {}, cancel, some).records), (Entries{{0, "a"}}));
}

}  // namespace
}  // namespace quendrel
