/*
 * Table-driven tests of the journal line codec and of session ids. Encoding cases check exact
 * bytes and then decode each line, without its LF, back to the same entry. Decoding cases cover CR
 * handling, unknown fields, escapes, version marks, field counts, number syntax and the 64-bit
 * limits. Session id tests check the character set, the sanitized shell prefix and that ids
 * differ.
 */
#include "journal/journal_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

namespace quendrel {
namespace {

// The extremes that must survive encoding and decoding; one past either end must be rejected.
constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

// Arguments follow JournalEntry's member order, which aggregate initialization depends on.
JournalEntry entry(std::optional<std::int64_t> start, std::optional<std::int64_t> duration,
                   std::optional<std::int64_t> exit, std::string host, std::string session, std::string shell,
                   std::string cwd, std::string command) {
  return JournalEntry{start, duration, exit, std::move(host), std::move(session), std::move(shell),
                      std::move(cwd), std::move(command)};
}

TEST(JournalLine, EncodesFieldsWithEscapesAndEmptyUnknowns) {
  struct Case {
    JournalEntry entry;
    const char* line;
  };
  // The fourth case puts each escapable character in a text field. Its command holds a literal
  // backslash-t, which must encode as "\\\\t", not "\\t". The fifth uses both 64-bit extremes and
  // UTF-8 bytes, which pass through unescaped.
  const Case cases[] = {
      {entry(1700000000123, 42, 0, "box", "bash-1", "bash", "/home/u", "ls -l"),
       "qj1\t1700000000123\t42\t0\tbox\tbash-1\tbash\t/home/u\tls -l\n"},
      {entry(std::nullopt, std::nullopt, std::nullopt, "", "", "", "", "x"), "qj1\t\t\t\t\t\t\t\tx\n"},
      {entry(1, 0, -1073741819, "PC", "s", "powershell", "C:\\Work\\App", "exit 3"),
       "qj1\t1\t0\t-1073741819\tPC\ts\tpowershell\tC:\\\\Work\\\\App\texit 3\n"},
      {entry(1, 2, 3, "h\tx", "s\ny", "sh\rz", "/tab\there", "printf 'a\\tb'\nsecond line\r"),
       "qj1\t1\t2\t3\th\\tx\ts\\ny\tsh\\rz\t/tab\\there\tprintf 'a\\\\tb'\\nsecond line\\r\n"},
      {entry(MAX64, MAX64, MIN64, "", "", "", "", "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93"),
       "qj1\t9223372036854775807\t9223372036854775807\t-9223372036854775808\t\t\t\t\t\xC3\xA9t\xC3\xA9 \xE2\x9C\x93\n"},
  };
  for (const Case& c : cases) {
    const std::string line = encode_journal_line(c.entry);
    EXPECT_EQ(line, c.line);
    // Every encoded line decodes to what was encoded.
    ASSERT_EQ(line.back(), '\n');
    // The LF is stripped because decode_journal_line expects a line without it.
    EXPECT_EQ(decode_journal_line(std::string_view(line).substr(0, line.size() - 1)), c.entry) << c.line;
  }
}

TEST(JournalLine, DecodesWhatWritersAndDamageLeave) {
  struct Case {
    const char* name;
    std::string_view line;
    std::optional<JournalEntry> expected;
  };
  // Both the plain line and its CR LF form must give this entry.
  const JournalEntry plain = entry(1000, 5, 1, "h", "s", "zsh", "/w", "make");
  // Each rejected line gives nothing at all, never a partial entry: wrong or prefixed marks, eight
  // or ten fields, an empty command, malformed numbers, and values one past the 64-bit range. In
  // the escape case the cwd field ends in a lone backslash before its TAB, which is kept.
  const Case cases[] = {
      {"plain", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\tmake", plain},
      {"CR LF line end", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\tmake\r", plain},
      {"only one CR is a line end", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\tmake\r\r",
       entry(1000, 5, 1, "h", "s", "zsh", "/w", "make\r")},
      {"every field but the command unknown", "qj1\t\t\t\t\t\t\t\tmake",
       entry(std::nullopt, std::nullopt, std::nullopt, "", "", "", "", "make")},
      {"a negative exit status", "qj1\t1\t2\t-1073741819\t\t\t\t\tx", entry(1, 2, -1073741819, "", "", "", "", "x")},
      {"unknown escapes and a last backslash are kept", "qj1\t\t\t\t\t\t\tC:\\x\\\techo \\a \\\\ \\",
       entry(std::nullopt, std::nullopt, std::nullopt, "", "", "", "C:\\x\\", "echo \\a \\ \\")},
      {"an escaped backslash before n is not a line end", "qj1\t\t\t\t\t\t\t\techo \\\\n",
       entry(std::nullopt, std::nullopt, std::nullopt, "", "", "", "", "echo \\n")},
      {"another version", "qj2\t1000\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"the mark in another case", "QJ1\t1000\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"no mark", "1000\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a mark with a prefix", "\xEF\xBB\xBFqj1\t1000\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"eight fields", "qj1\t1000\t5\t1\th\ts\tzsh\tmake", std::nullopt},
      {"ten fields", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\tprintf 'a\tb'", std::nullopt},
      {"a line cut and run into the next", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\tmaqj1\t1001\t5\t1\th\ts\tzsh\t/w\tls",
       std::nullopt},
      {"a bare mark", "qj1", std::nullopt},
      {"empty", "", std::nullopt},
      {"an empty command", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\t", std::nullopt},
      {"an empty command before CR", "qj1\t1000\t5\t1\th\ts\tzsh\t/w\t\r", std::nullopt},
      {"a letter in the start", "qj1\t10a0\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a sign on the start", "qj1\t-1000\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a plus sign on the duration", "qj1\t1000\t+5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a blank in the exit status", "qj1\t1000\t5\t 1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a lone minus as exit status", "qj1\t1000\t5\t-\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"a start beyond 64 bits", "qj1\t9223372036854775808\t5\t1\th\ts\tzsh\t/w\tmake", std::nullopt},
      {"an exit status below 64 bits", "qj1\t1\t5\t-9223372036854775809\th\ts\tzsh\t/w\tmake", std::nullopt},
  };
  // The case name identifies which line failed.
  for (const Case& c : cases) {
    EXPECT_EQ(decode_journal_line(c.line), c.expected) << c.name;
  }
}

TEST(JournalLine, SessionIdsNameFilesAndDiffer) {
  std::set<std::string> seen;
  // "" checks the "sh" fallback. "my shell/../x" checks that the space, slashes and dots become
  // '_'. All five ids must be distinct.
  for (const std::string_view shell : {"cmd", "bash", "", "my shell/../x", "pwsh.exe"}) {
    const std::string id = new_session_id(shell);
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
              std::string::npos)
        << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  EXPECT_EQ(new_session_id("cmd").rfind("cmd-", 0), 0u);
  // The space and the slash each become a single underscore.
  EXPECT_EQ(new_session_id("my shell/x").rfind("my_shell_x-", 0), 0u);
  // Two sessions of one shell started within the same millisecond by one process still differ.
  EXPECT_NE(new_session_id("cmd"), new_session_id("cmd"));
}

}  // namespace
}  // namespace quendrel
