#include "cmd_module/command_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd_module/search_hotkey.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using quendrel::testing::read_file;
using quendrel::testing::TempDir;
using quendrel::testing::write_file;

// A win32-input-mode key event: ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _
std::string key(int vk, int ch, int down = 1, int repeat = 1, int state = 0) {
  return "\x1b[" + std::to_string(vk) + ";0;" + std::to_string(ch) + ";" + std::to_string(down) +
         ";" + std::to_string(state) + ";" + std::to_string(repeat) + "_";
}
// A key press followed by its release, as the terminal sends them.
std::string press(int vk, int ch, int state = 0) {
  return key(vk, ch, 1, 1, state) + key(vk, ch, 0, 1, state);
}
constexpr int LEFT_CTRL = 0x8;
constexpr int LEFT_ALT = 0x2;
const std::string W_LEFT = press(37, 0), W_RIGHT = press(39, 0), W_UP = press(38, 0),
                  W_DOWN = press(40, 0), W_HOME = press(36, 0), W_END = press(35, 0),
                  W_DELETE = press(46, 0), W_INSERT = press(45, 0), W_ENTER = press(13, 13);

// VT keys as a POSIX terminal or a Windows console sends them.
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", UP = "\x1b[A", DOWN = "\x1b[B",
                  HOME = "\x1b[H", END = "\x1b[F", DELETE = "\x1b[3~", INSERT = "\x1b[2~",
                  CTRL_LEFT = "\x1b[1;5D", CTRL_RIGHT = "\x1b[1;5C", F3 = "\x1bOR",
                  F5 = "\x1b[15~", F7 = "\x1b[18~", F8 = "\x1b[19~";
std::string times(int n, const std::string& k) {
  std::string out;
  while (n-- > 0) out += k;
  return out;
}
constexpr EditorKind CMD = EditorKind::Cmd;
constexpr EditorKind READLINE = EditorKind::Readline;
// Letters, digits and the space bar have their own key codes; punctuation comes from OEM keys
// (their codes stand apart from the editing keys').
std::string typed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool own_code = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    out += press(c >= 'a' && c <= 'z' ? c - 32 : own_code ? c : 0xba, c);
  }
  return out;
}

struct CaptureCase {
  const char* name;
  std::vector<std::string> reads;  // the input as it arrives, one read each
  std::string file;                // the history file afterwards
  EditorKind kind = CMD;
};

// Everything after the first 64 parameter bytes is dropped: these params would otherwise
// add an "a" (character 97, key down).
const std::string LONG_PARAMS = std::string(60, '0') + "65;0" + ";97;1;0;1";

const CaptureCase CAPTURE_CASES[] = {
    {"typing_and_enter", {"dir\r"}, "dir\n"},
    {"blanks_trimmed", {"  dir  \r"}, "dir\n"},
    {"blank_line_writes_nothing", {"   \r", "\r"}, ""},
    {"backspace_del_and_bs", {"dri\x7f\x7fir\r", "lss\b\r"}, "dir\nls\n"},
    {"backspace_on_empty_line", {"\x7f\x7fls\r"}, "ls\n"},
    {"up_with_nothing_to_recall_writes_nothing", {"\x1b[A\r"}, ""},
    {"cursor_keys_followed", {"dr\x1b[Di\r"}, "dir\n"},
    {"tab_completion_without_a_source_writes_nothing", {"cd Doc\t\r"}, ""},
    {"ctrl_c_discards", {"dir\x03ls\r"}, "ls\n"},
    {"ctrl_u_discards", {"dir\x15ls\r"}, "ls\n"},
    {"alt_letter_dropped", {"ab\x1bxc\r"}, "abc\n"},
    {"cr_lf_recorded_once", {"dir\r\n"}, "dir\n"},
    {"lf_alone_ends_line", {"dir\n"}, "dir\n"},
    {"keypad_enter", {"dir\x1bOM"}, "dir\n"},
    {"ss3_function_key_ignored", {"ab\x1bOPc\r"}, "abc\n"},
    {"pasted_block", {"echo a\r\necho b\r\n\r\n  \r\necho c\n"}, "echo a\necho b\necho c\n"},
    {"letters_beyond_ascii_recorded_as_typed", {"echo \xc3\xa9\r", "cd \xc3\x9c" "berweisungen\r", "echo \xe6\x97\xa5 \xf0\x9f\x8e\x89\r"},
     "echo \xc3\xa9\ncd \xc3\x9c" "berweisungen\necho \xe6\x97\xa5 \xf0\x9f\x8e\x89\n"},
    {"letters_beyond_ascii_recorded_readline", {"echo \xc3\xa9\r"}, "echo \xc3\xa9\n", READLINE},
    {"control_characters_left_out", {"a\x01\x1f" "b\xc2\x85" "c\x7f" "d\r"}, "abd\n"},
    // Bytes that start no character go into the line one by one, as the shell takes them.
    {"stray_bytes_kept_as_typed", {"a\x80\xff" "b\xe4\xbd" "c\xe4\r"}, "a\x80\xff" "b\xe4\xbd" "c\xe4\n"},
    {"repeat_written_once", {"a\ra\r"}, "a\n"},
    {"a_b_a_written_three_times", {"a\rb\ra\r"}, "a\nb\na\n"},
    {"bracketed_paste_markers_ignored", {"\x1b[200~ls\x1b[201~\r"}, "ls\n"},
    {"win32_typing_and_enter", {typed("dir") + press(13, 13)}, "dir\n"},
    {"win32_release_ignored", {key(65, 'a', 0) + typed("b") + press(13, 13)}, "b\n"},
    {"win32_repeat_count_adds_one", {key(65, 'a', 1, 5) + press(13, 13)}, "a\n"},
    {"win32_enter_by_key_code", {"ls" + key(13, 0)}, "ls\n"},
    {"win32_escape_clears", {typed("dir") + press(27, 27) + typed("ls") + press(13, 13)}, "ls\n"},
    {"win32_ctrl_c_and_ctrl_u_clear", {"ab" + press(67, 3) + "cd" + press(85, 21) + "ef\r"}, "ef\n"},
    {"win32_backspace", {"dirr" + press(8, 8) + "x" + press(0, 127) + "\r"}, "dir\n"},
    {"win32_characters_beyond_ascii", {"echo " + press(0, 233) + press(0, 126) + press(0, 0xd83c) + press(0, 0xdf89) + "\r"},
     "echo \xc3\xa9~\xf0\x9f\x8e\x89\n"},
    // Alt held, 2 3 3 on the keypad, Alt released: the character comes with the release.
    {"win32_alt_numpad_character_on_alts_release",
     {"caf" + key(18, 0, 1, 1, LEFT_ALT) + press(98, 0, LEFT_ALT) + press(99, 0, LEFT_ALT) + press(99, 0, LEFT_ALT) +
      key(18, 233, 0) + key(18, 0, 0) + "\r"},
     "caf\xc3\xa9\n"},
    {"win32_half_characters_and_c1_controls_left_out", {"a" + press(0, 0xdf89) + press(0, 0x85) + press(0, 0xd83c) + "b\r"},
     "ab\n"},
    {"win32_empty_params", {"ab\x1b[_c\r"}, "abc\n"},
    {"over_long_sequence_keeps_64_bytes", {"x\x1b[" + LONG_PARAMS + "_\r"}, "x\n"},
    {"over_long_other_sequence_ends_cleanly", {"x\x1b[" + std::string(100, '1') + "~y\r"}, "xy\n"},
    {"escape_sequence_split_across_reads", {"di", "r\x1b[", "D\x1b", "O", "M"}, "dir\n"},
    {"key_event_split_across_reads", {"\x1b[65;30;9", "7;1;0;1_\x1b", "[13;28;13;1;0;1_"}, "a\n"},
    {"cr_lf_split_across_reads", {"dir\r", "\nls\r", "\n"}, "dir\nls\n"},

    // Editing within the line.
    {"insert_in_the_middle", {"echo abc" + LEFT + LEFT + "X\r"}, "echo aXbc\n"},
    {"insert_in_the_middle_readline", {"echo abc" + LEFT + LEFT + "X\r"}, "echo aXbc\n", READLINE},
    {"home_and_end", {"cho x" + HOME + "e" + END + " y\r", "b\x1b[1~a\x1b[4~c\r"},
     "echo x y\nabc\n"},
    {"ss3_cursor_keys", {"ac\x1bODb\x1bOHx\x1bOF\x1bOC!\r"}, "xabc!\n"},
    {"backspace_at_the_cursor", {"abXc" + LEFT + "\x7f\r", "ab" + HOME + "\x7f\r"}, "abc\nab\n"},
    {"delete_in_the_middle_and_at_the_end", {"abcd" + LEFT + LEFT + DELETE + DELETE + DELETE + "\r"},
     "ab\n"},
    {"moves_stop_at_the_ends", {"b" + times(3, LEFT) + "a" + times(3, RIGHT) + "c\r"}, "abc\n"},
    {"word_moves_cmd", {"git commit msg" + CTRL_LEFT + CTRL_LEFT + "-v " + HOME + CTRL_RIGHT + CTRL_RIGHT + "X\r"},
     "git -v Xcommit msg\n"},
    {"word_moves_readline", {"git commit-msg" + CTRL_LEFT + CTRL_LEFT + "X" + HOME + CTRL_RIGHT + "Y\r"},
     "gitY Xcommit-msg\n", READLINE},
    {"overwrite_toggled_by_insert", {"abcd" + LEFT + LEFT + INSERT + "XY Z\r"}, "abXY Z\n"},
    {"overwrite_off_again", {"abcd" + HOME + INSERT + "X" + INSERT + "Y\r"}, "XYbcd\n"},
    {"overwrite_ends_with_the_line", {"ab" + INSERT + "\r", "xy" + LEFT + "z\r"}, "ab\nxzy\n"},
    {"readline_insert_quotes_the_next_key", {"ab" + INSERT + "c\r"}, "", READLINE},
    {"cmd_ctrl_home_and_ctrl_end_delete", {"abcd" + LEFT + "\x1b[1;5H\r", "abcd" + LEFT + LEFT + "\x1b[1;5F\r"},
     "d\nab\n"},
    {"cursor_moves_by_characters",
     {"caf\xc3\xa9" + LEFT + LEFT + "X\r", "\xe6\x97\xa5\xe6\x9c\xac" + LEFT + "X\r", "\xc3\xa9\xc3\xa8\x7f!\r",
      "a\xf0\x9f\x8e\x89" "b" + HOME + RIGHT + DELETE + "\r", "\xc3\xa9t\xc3\xa9" + HOME + INSERT + "ab\r"},
     "caXf\xc3\xa9\n\xe6\x97\xa5X\xe6\x9c\xac\n\xc3\xa9!\nab\nab\xc3\xa9\n"},
    {"cursor_moves_by_characters_readline", {"caf\xc3\xa9" + LEFT + LEFT + "X\r", "\xc3\xa9 \xc3\xa8" "a\x1b" "bX\r"},
     "caXf\xc3\xa9\n\xc3\xa9 X\xc3\xa8" "a\n", READLINE},
    // readline never stops between a letter and the accent that combines with it; cmd.exe does.
    {"readline_keeps_combining_accents_with_their_letter", {"e\xcc\x81" "a" + LEFT + LEFT + "X\r", "cafe\xcc\x81\x7f\r"},
     "Xe\xcc\x81" "a\ncaf\n", READLINE},
    {"cmd_moves_over_combining_accents_alone", {"e\xcc\x81" "a" + LEFT + LEFT + "X\r", "cafe\xcc\x81\x7f\r"},
     "eX\xcc\x81" "a\ncafe\n"},
    {"f1_and_f3_count_characters", {"\xc3\xa9t\xc3\xa9 x\r\xc3\xa8" + F3 + "\r", "\xc3\xa8\x1bOP\r"},
     "\xc3\xa9t\xc3\xa9 x\n\xc3\xa8t\xc3\xa9 x\n\xc3\xa8t\n"},
    {"readline_control_keys",
     {"world\x01hello \x05!\r", "abcd\x02\x02\x0b\r", "abc\x02\x02\x04\r", "abc\x02\x02\x06X\r",
      "rm -rf /tmp/x\x17\x17ls\r", "echo secret\x02\x02\x15ls \r"},
     "hello world!\nab\nac\nabXc\nrm ls\nls et\n", READLINE},
    {"readline_alt_word_keys", {"one two\x1b" "b\x1b" "bX\r", "one two\x01\x1b" "fX\r", "one two\x01\x1b" "d\r",
                               "one two\x1b\x7f\r"},
     "Xone two\noneX two\ntwo\none\n", READLINE},
    {"readline_keys_it_cannot_follow", {"\x12" "ech\r", "ls /tm\t\r", "cd -\x1b.\r", "x\x19\r", "ok\r"}, "ok\n",
     READLINE},

    // History recall.
    {"up_down_through_three_and_back", {"one\rtwo\rthree\r" + times(3, UP) + DOWN + "\r"},
     "one\ntwo\nthree\ntwo\n"},
    {"cmd_stays_on_newest_and_oldest", {"one\rtwo\r" + times(4, UP) + "!\r" + UP + times(5, DOWN) + "?\r"},
     "one\ntwo\none!\none!?\n"},
    {"readline_down_returns_to_the_typed_line", {"one\r" + std::string("tw") + UP + DOWN + "o\r"}, "one\ntwo\n",
     READLINE},
    {"readline_past_the_session_is_unknown", {"one\rtwo\r" + times(3, UP) + "\r", "one\rtwo\r" + times(3, UP) + DOWN + "\r"},
     "one\ntwo\none\ntwo\none\n", READLINE},
    {"readline_keeps_edits_to_recalled_entries", {"one\rtwo\r" + UP + UP + "!" + DOWN + UP + "\r"},
     "one\ntwo\none!\n", READLINE},
    {"cmd_drops_edits_to_recalled_entries", {"one\rtwo\r" + UP + UP + "!" + DOWN + UP + "\r"},
     "one\ntwo\none\n"},
    {"recalled_command_runs_again", {"echo aXbc\recho two\r" + UP + UP + "\r"},
     "echo aXbc\necho two\necho aXbc\n"},
    {"recalled_repeat_of_the_last_written_once", {"dir\r" + UP + "\r"}, "dir\n"},
    {"recall_then_edit", {"echo abc\r" + UP + LEFT + LEFT + "X\r"}, "echo abc\necho aXbc\n"},
    {"modified_up_is_no_recall", {"a\r\x1b[1;5A\r", "b\r\x1b[1;5A\r"}, "a\nb\n"},
    {"modified_up_is_no_recall_readline", {"a\r\x1b[1;5A!\r"}, "a\n", READLINE},
    {"readline_ctrl_p_and_ctrl_n", {"a\rb\r\x10\x10\x0e\r"}, "a\nb\n", READLINE},
    {"blank_lines_recalled_empty_ones_not", {"one\r  \r\r" + UP + UP + "!\r"}, "one\none!\n"},
    {"blank_lines_recalled_empty_ones_not_readline", {"one\r  \r\r" + UP + UP + "!\r"}, "one\none!\n", READLINE},
    {"cmd_up_after_a_recalled_command_goes_on_from_it", {"a\rb\rc\r" + UP + UP + "\r" + UP + UP + "\r"},
     "a\nb\nc\nb\na\n"},
    {"readline_up_after_a_recalled_command_starts_at_the_newest", {"a\rb\rc\r" + UP + UP + "\r" + UP + UP + "\r"},
     "a\nb\nc\nb\nc\n", READLINE},
    {"cmd_repeat_of_the_newest_not_kept", {"a\rb\rb\r" + UP + UP + "\r"}, "a\nb\na\n"},
    {"cmd_escape_starts_recall_over", {"a\rb\rc\r" + UP + UP + press(27, 27) + UP + "\r"}, "a\nb\nc\n"},
    {"cmd_page_up_and_page_down", {"a\rb\rc\r\x1b[5~\r", "\x1b[6~!\r"}, "a\nb\nc\na\na!\n"},
    {"cmd_f3_f5_f8", {"dir /w\rDIR" + F3 + "\r", "a\rb\r" + F5 + F5 + "\r",
                      "git status\rls\rgit log\rgit" + F8 + F8 + "\r", "git log\rgit" + F8 + "X\r"},
     "dir /w\nDIR /w\na\nb\na\ngit status\nls\ngit log\ngit status\ngit log\ngitX log\n"},
    {"cmd_f1_copies_one_character", {"dir\rd\x1bOP\x1bOP\r"}, "dir\n"},
    {"cmd_f7_list_writes_nothing_without_a_source", {"dir\r" + F7 + "\r"}, "dir\n"},
    // Up in F7's list moves in the list: the pick is not a recalled line.
    {"cmd_keys_in_f7_list_are_not_recall", {"dir\recho x\r" + F7 + UP + UP + "\r"}, "dir\necho x\n"},

    // The same keys as win32-input-mode events.
    {"win32_edits", {typed("echo abc") + W_LEFT + W_LEFT + typed("X") + W_HOME + W_DELETE + typed("E") + W_END +
                     W_LEFT + W_RIGHT + typed("!") + W_ENTER},
     "Echo aXbc!\n"},
    {"win32_word_moves_and_insert", {typed("git commit msg") + press(37, 0, LEFT_CTRL) + press(37, 0, LEFT_CTRL) +
                                     W_INSERT + typed("xy") + W_HOME + press(39, 0, LEFT_CTRL) + typed("z") + W_ENTER},
     "git zymmit msg\n"},
    {"win32_history", {typed("one") + W_ENTER + typed("two") + W_ENTER + W_UP + W_UP + W_DOWN + W_ENTER + W_UP +
                       W_UP + press(116, 0) + press(119, 0) + W_ENTER},
     "one\ntwo\none\n"},
    {"win32_f7_and_tab_write_nothing", {"dir" + W_ENTER + press(118, 0) + W_ENTER + typed("cd Do") + press(9, 9) +
                                        W_ENTER},
     "dir\n"},
    {"win32_alt_f7_forgets_history", {"dir" + W_ENTER + press(118, 0, LEFT_ALT) + W_UP + typed("ls") + W_ENTER},
     "dir\nls\n"},
};

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTable, WritesTheEnteredLines) {
  const CaptureCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("cmd_history.txt");
  HistoryWriter writer(path);
  CommandCapture capture([&writer](std::string_view line) { writer.record_command(line); }, c.kind);
  for (const std::string& chunk : c.reads) capture.feed(chunk);
  EXPECT_EQ(read_file(path), c.file);
}

// The keys give the same lines however the input is cut into reads.
TEST_P(CaptureTable, SplitAtEveryOffset) {
  const CaptureCase& c = GetParam();
  std::string all;
  for (const std::string& chunk : c.reads) all += chunk;
  const auto lines_of = [&c](const std::vector<std::string_view>& reads) {
    std::vector<std::string> lines;
    CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); }, c.kind);
    for (std::string_view chunk : reads) capture.feed(chunk);
    return lines;
  };
  const std::string_view whole = all;
  const std::vector<std::string> expected = lines_of({whole});
  for (std::size_t at = 1; at < whole.size(); ++at) {
    ASSERT_EQ(lines_of({whole.substr(0, at), whole.substr(at)}), expected) << "split at " << at;
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < whole.size(); ++i) bytes.push_back(whole.substr(i, 1));
  EXPECT_EQ(lines_of(bytes), expected) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Keys, CaptureTable, ::testing::ValuesIn(CAPTURE_CASES),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A command picked in the search screen replaces the typed line: the keys before the hotkey,
// then the erase and the pick as the shell is sent them, then the keys after it.
struct PickedCase {
  const char* name;
  EditorKind kind;
  std::string before;
  std::string picked;
  std::string after;
  std::string file;  // the history file afterwards
};

const PickedCase PICKED_CASES[] = {
    {"readline_typed_line_replaced", READLINE, "echo par", "echo parallel", "\r", "echo parallel\n"},
    {"readline_cursor_inside_the_line", READLINE, "xx echo par" + HOME + RIGHT, "ls -la", "\r", "ls -la\n"},
    {"readline_on_a_recalled_entry", READLINE, "one\r" + UP, "two", "\r", "one\ntwo\n"},
    {"readline_line_it_lost_track_of", READLINE, "cd Doc\t", "git log", "\r", "git log\n"},
    {"readline_pick_then_edit", READLINE, "", "git status", LEFT + LEFT + "X\r", "git statXus\n"},
    {"cmd_typed_line_replaced", CMD, "dir /w" + LEFT + LEFT, "git status", "\r", "git status\n"},
    {"cmd_line_it_lost_track_of", CMD, "cd Doc\t", "git log", "\r", "git log\n"},
    {"cmd_outside_ascii_counted_once", CMD, "caf\xc3\xa9", "echo x", "\r", "echo x\n"},
    {"cmd_in_overwrite_mode", CMD, "abcd" + LEFT + LEFT + INSERT, "xyz", "\r", "xyz\n"},
    {"cmd_win32_keys_around", CMD, typed("dir"), "ls", W_ENTER, "ls\n"},
    {"control_characters_become_blanks", CMD, "", "a\tb\nc\r", "\r", "a b c\n"},
    {"nothing_recorded_without_enter", READLINE, "echo par", "rm -rf x", "\x03", ""},
    {"recorded_once_and_recalled", READLINE, "ls\r", "make", "\r" + UP + "\r", "ls\nmake\n"},
};

class PickedTable : public ::testing::TestWithParam<PickedCase> {};

TEST_P(PickedTable, RecordsThePickOnceEntered) {
  const PickedCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("cmd_history.txt");
  HistoryWriter writer(path);
  CommandCapture capture([&writer](std::string_view line) { writer.record_command(line); }, c.kind);
  capture.feed(c.before);
  const LineReplacement replacement = replacement_input(capture.editor(), c.picked);
  feed_replacement(capture, replacement);
  // The model holds what the shell now shows, cursor at its end, before any Enter.
  EXPECT_EQ(capture.line(), replacement.text);
  EXPECT_EQ(capture.editor().cursor(), capture.editor().buffer().size());
  EXPECT_TRUE(capture.editor().certain());
  capture.feed(c.after);
  EXPECT_EQ(read_file(path), c.file);
}

// The erase and the pick as one read, the way the shell gets them, tell a capture that cannot
// reset on its own the same line: nothing in the erase leaks into the next line.
TEST_P(PickedTable, EraseAndPickReadAsOneChunk) {
  const PickedCase& c = GetParam();
  std::vector<std::string> lines;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); }, c.kind);
  capture.feed(c.before);
  const bool lost = !capture.editor().certain();
  const LineReplacement replacement = replacement_input(capture.editor(), c.picked);
  capture.feed(replacement.erase + replacement.text);
  if (lost) {
    EXPECT_FALSE(capture.editor().certain());  // why feed_replacement starts the line over
  } else {
    EXPECT_EQ(capture.line(), replacement.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Picks, PickedTable, ::testing::ValuesIn(PICKED_CASES),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(CommandCapture, ResetDiscardsPartialLineAndSequence) {
  std::vector<std::string> lines;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); });
  capture.feed("vim notes\x1b[6");
  capture.reset();
  // Without the reset, "x" would end the pending sequence instead of being typed.
  capture.feed("x\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"x"}));
}

TEST(CommandCapture, HandsOnTheRawLineOnEveryEnter) {
  std::vector<std::string> lines;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); });
  capture.feed(" a \r\r");
  EXPECT_EQ(lines, (std::vector<std::string>{" a ", ""}));
  EXPECT_EQ(capture.line(), "");
}

TEST(CommandCapture, UncertainLinesComeFromTheResolver) {
  std::vector<std::string> lines;
  std::vector<std::string> guesses;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); },
                         EditorKind::Readline);
  std::optional<std::string> answer = "ls /tmp/";
  capture.set_resolver([&](std::string_view guess) {
    guesses.emplace_back(guess);
    return answer;
  });
  capture.feed("ls /tm\t\r");
  // What the resolver gave is what a recall brings back.
  capture.feed("\x1b[A\x7f\r");
  answer.reset();
  capture.feed("\x12" "ec\r");
  // An entry nobody could read is no better known when recalled.
  capture.feed("\x1b[A\r");
  capture.feed("\x1b[A\x1b[A\x1b[A\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"ls /tmp/", "ls /tmp", "ls /tmp"}));
  EXPECT_EQ(guesses, (std::vector<std::string>{"ls /tm", "ec", ""}));
  EXPECT_EQ(capture.resolved_lines(), 1u);
  EXPECT_EQ(capture.unknown_lines(), 2u);
}

// The terminal's answer to a cursor query looks like Shift+F3 ("\e[1;2R"), which in cmd.exe
// copies the last command into the line: only an expected answer is no key.
TEST(CommandCapture, ExpectedCursorReportsAreNoKeys) {
  std::vector<std::string> lines;
  int expected = 0;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); });
  capture.set_report_expected([&expected] { return expected > 0 && expected-- > 0; });
  expected = 2;
  capture.feed("dir\r\x1b[1;2R\x1b[12;40Rx\r");
  capture.feed("\x1b[1;2R\r");  // nothing expected any more: Shift+F3 brings back "x"
  EXPECT_EQ(lines, (std::vector<std::string>{"dir", "x", "x"}));
  EXPECT_EQ(expected, 0);
}

TEST(CommandCapture, ResetKeepsTheHistory) {
  std::vector<std::string> lines;
  CommandCapture capture([&lines](std::string_view line) { lines.emplace_back(line); });
  capture.feed("make\rvim x\x1b[D");
  capture.reset();
  capture.feed("\x1b[A\x1b[A\x1b[A\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"make", "make"}));
}

TEST(HistoryWriter, FirstCommandOfARunIsWrittenEvenIfTheFileEndsWithIt) {
  TempDir dir;
  const std::string path = dir.file("h.txt");
  write_file(path, "dir\n");
  HistoryWriter writer(path);
  writer.record_command("dir");
  writer.record_command("dir");
  EXPECT_EQ(read_file(path), "dir\ndir\n");
}

TEST(HistoryWriter, FailedOpenIsRetriedWithTheSameCommand) {
  TempDir dir;
  const std::string sub = dir.file("later");
  const std::string path = platform::join_path(sub, "h.txt").value;
  HistoryWriter writer(path);
  writer.record_command("make");
  EXPECT_EQ(writer.last_recorded(), "");
  platform::create_directories(sub);
  writer.record_command("make");
  EXPECT_EQ(read_file(path), "make\n");
  EXPECT_EQ(writer.last_recorded(), "make");
}

TEST(HistoryWriter, AppendsBesideAnotherWriterAndIgnoresADirectory) {
  TempDir dir;
  const std::string path = dir.file("h.txt");
  HistoryWriter first(path);
  HistoryWriter second(path);
  first.record_command("one");
  second.record_command("two");
  first.record_command("three");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n");

  HistoryWriter into_directory(dir.path().string());
  into_directory.record_command("lost");
  EXPECT_EQ(into_directory.last_recorded(), "");
}

}  // namespace
}  // namespace quendrel
