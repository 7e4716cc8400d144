/*
 * Table-driven checks of the search hotkey and search outcome functions: each case table is run
 * through parse_hotkey, find_hotkey, replacement_input or interpret_search, and every expectation
 * streams its input so a failing case names itself. The parse and find cases depend on each other
 * only through the Hotkey value that parse_hotkey returns and find_hotkey reads.
 */
#include "cmd_module/search_hotkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cmd_module/search_session.h"

namespace quendrel {
namespace {

// Every word that is rejected falls back to an enabled Ctrl+R, so "off" is the only case with
// enabled false; "OFF" fails because the match is case-sensitive.
TEST(ParseHotkey, LettersOffAndLenientDefaults) {
  struct Case {
    const char* word;
    bool enabled;
    unsigned char byte;
  };
  const Case cases[] = {
      {"ctrl-r", true, 0x12}, {"ctrl-t", true, 0x14},  {"CTRL+A", true, 0x01}, {"Ctrl-Z", true, 0x1a},
      {"off", false, 0},      {"", true, 0x12},         {"ctrl-", true, 0x12},  {"ctrl-1", true, 0x12},
      {"alt-r", true, 0x12},  {"ctrl-rr", true, 0x12},  {"OFF", true, 0x12},
  };
  for (const Case& c : cases) {
    const Hotkey key = parse_hotkey(c.word);
    EXPECT_EQ(key.enabled, c.enabled) << c.word;
    // The byte of a disabled hotkey is not compared.
    if (c.enabled) {
      EXPECT_EQ(key.byte, c.byte) << c.word;
    }
  }
}

TEST(FindHotkey, ControlByteAndWin32KeyEvents) {
  const Hotkey ctrl_r{};
  struct Case {
    std::string keys;
    std::optional<std::size_t> begin;
    std::size_t end = 0;
    bool press = true;
  };
  // The third field, 18, equals 0x12 and is what find_hotkey matches against; the fourth field is
  // 1 for a press and 0 for a release.
  const std::string down = "\x1b[82;19;18;1;8;1_";
  const std::string up = "\x1b[82;19;18;0;8;1_";
  // The third field here, 97, is not 0x12, so this whole event is skipped and the search resumes
  // right after it.
  const std::string a_down = "\x1b[65;30;97;1;0;1_";
  // In "ab" + down + up the hit is at 2 and ends at 2 + down.size(); the release is never reached
  // because the first match returns.
  const Case cases[] = {
      {"echo par\x12", 8, 9},
      {"\x12" "abc", 0, 1},
      {"no key here", std::nullopt},
      {"\x14", std::nullopt},  // Ctrl+T is not Ctrl+R
      {"ab" + down + up, 2, 2 + down.size()},
      {up, 0, up.size(), false},
      {a_down + down, a_down.size(), a_down.size() + down.size()},
      {"\x1b[18~", std::nullopt},          // F7: a CSI whose parameter is 18, not a key event
      {"\x1b[82;19;18_", std::nullopt},   // too few fields for a key event
      {"\x1b[82;19;18;1;8;1", std::nullopt},  // cut off: left for the shell
  };
  for (const Case& c : cases) {
    const std::optional<HotkeyHit> hit = find_hotkey(c.keys, ctrl_r);
    // An ASSERT failure leaves the test function, so the remaining cases are not run.
    ASSERT_EQ(hit.has_value(), c.begin.has_value()) << testing::PrintToString(c.keys);
    if (!hit) continue;
    EXPECT_EQ(hit->begin, *c.begin) << testing::PrintToString(c.keys);
    EXPECT_EQ(hit->end, c.end) << testing::PrintToString(c.keys);
    EXPECT_EQ(hit->press, c.press) << testing::PrintToString(c.keys);
  }
  EXPECT_FALSE(find_hotkey("\x12", parse_hotkey("off")));
  // With ctrl-t, the Ctrl+R byte at index 1 is passed over and the 0x14 at index 2 is found.
  EXPECT_EQ(find_hotkey("a\x12\x14", parse_hotkey("ctrl-t"))->begin, 2u);
}

TEST(ReplacementInput, ErasesAsEachShellEditsIts) {
  LineEditor readline(EditorKind::Readline);
  for (char c : std::string("abc")) readline.type(c);
  EXPECT_EQ(replacement_input(readline, "ls").erase, "\x05\x15");

  LineEditor cmd(EditorKind::Cmd);
  for (char c : std::string("ab")) cmd.type(c);
  cmd.type("\xc3\xa9");  // one Backspace for one character, whatever its length in bytes
  // "ab" plus the two-byte é are three characters, so the erase is End followed by three DEL
  // bytes.
  EXPECT_EQ(replacement_input(cmd, "ls").erase, "\x1b[F\x7f\x7f\x7f");
  LineEditor emoji(EditorKind::Cmd);
  emoji.type("\xf0\x9f\x8e\x89");
  // A four-byte character forces the Ctrl+End, Ctrl+Home erase even though the model is certain.
  EXPECT_EQ(replacement_input(emoji, "ls").erase, "\x1b[1;5F\x1b[1;5H");
  cmd.mark_uncertain();
  EXPECT_EQ(replacement_input(cmd, "ls").erase, "\x1b[1;5F\x1b[1;5H");
  // CR, LF, ESC and DEL each become a blank, while the bytes after ESC stay as typed text.
  EXPECT_EQ(replacement_input(cmd, "a\r\nb\x1b[1mc\x7f").text, "a  b [1mc ");
  // Bytes of 0x80 or above are not control characters and pass through unchanged.
  EXPECT_EQ(replacement_input(cmd, "echo \xc3\xa9").text, "echo \xc3\xa9");
}

TEST(InterpretSearch, PickCancelAndFailure) {
  using Kind = SearchOutcome::Kind;
  struct Case {
    int exit_code;
    const char* output;
    const char* errors;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {0, "git status\n", "", Kind::Picked, "git status"},
      {0, "git status\r\n", "", Kind::Picked, "git status"},
      {0, "  spaced  \n", "", Kind::Picked, "  spaced  "},
      {1, "", "", Kind::Cancelled, ""},
      {1, "", "quendrel: failed to load config from x\n", Kind::Unavailable,
       "quendrel: failed to load config from x"},
      {1, "", "TOML parse error (x): no file\r\nquendrel: failed to load config from x\r\n",
       Kind::Unavailable, "TOML parse error (x): no file"},
      {0, "", "", Kind::Unavailable, "the search ended with exit code 0"},
      {139, "", "", Kind::Unavailable, "the search ended with exit code 139"},
  };
  for (const Case& c : cases) {
    const SearchOutcome outcome = interpret_search(c.exit_code, c.output, c.errors);
    EXPECT_EQ(outcome.kind, c.kind) << c.output << c.errors;
    EXPECT_EQ(outcome.text, c.text) << c.output << c.errors;
  }
}

}  // namespace
}  // namespace quendrel
