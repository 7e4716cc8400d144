#include "cmd_module/command_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using quendrel::testing::read_file;
using quendrel::testing::TempDir;
using quendrel::testing::write_file;

// A win32-input-mode key event: ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _
std::string key(int vk, int ch, int down = 1, int repeat = 1) {
  return "\x1b[" + std::to_string(vk) + ";0;" + std::to_string(ch) + ";" + std::to_string(down) +
         ";0;" + std::to_string(repeat) + "_";
}
// A key press followed by its release, as the terminal sends them.
std::string press(int vk, int ch) { return key(vk, ch, 1) + key(vk, ch, 0); }
std::string typed(const std::string& text) {
  std::string out;
  for (char c : text) out += press(c >= 'a' && c <= 'z' ? c - 32 : c, c);
  return out;
}

struct CaptureCase {
  const char* name;
  std::vector<std::string> reads;  // the input as it arrives, one read each
  std::string file;                // the history file afterwards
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
    {"recalled_with_up_writes_nothing", {"\x1b[A\r"}, ""},
    {"cursor_keys_not_followed", {"dr\x1b[Di\r"}, "dri\n"},
    {"tab_completion_not_seen", {"cd Doc\t\r"}, "cd Doc\n"},
    {"ctrl_c_discards", {"dir\x03ls\r"}, "ls\n"},
    {"ctrl_u_discards", {"dir\x15ls\r"}, "ls\n"},
    {"alt_letter_dropped", {"ab\x1bxc\r"}, "abc\n"},
    {"cr_lf_recorded_once", {"dir\r\n"}, "dir\n"},
    {"lf_alone_ends_line", {"dir\n"}, "dir\n"},
    {"keypad_enter", {"dir\x1bOM"}, "dir\n"},
    {"ss3_function_key_ignored", {"ab\x1bOPc\r"}, "abc\n"},
    {"pasted_block", {"echo a\r\necho b\r\n\r\n  \r\necho c\n"}, "echo a\necho b\necho c\n"},
    {"bytes_outside_ascii_left_out", {"echo \xc3\xa9\r", "a\x01\x1f\x80\xffz\r"}, "echo\naz\n"},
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
    {"win32_character_above_126_left_out", {"echo " + press(0, 233) + press(0, 126) + "\r"}, "echo ~\n"},
    {"win32_empty_params", {"ab\x1b[_c\r"}, "abc\n"},
    {"over_long_sequence_keeps_64_bytes", {"x\x1b[" + LONG_PARAMS + "_\r"}, "x\n"},
    {"over_long_other_sequence_ends_cleanly", {"x\x1b[" + std::string(100, '1') + "~y\r"}, "xy\n"},
    {"escape_sequence_split_across_reads", {"di", "r\x1b[", "D\x1b", "O", "M"}, "dir\n"},
    {"key_event_split_across_reads", {"\x1b[65;30;9", "7;1;0;1_\x1b", "[13;28;13;1;0;1_"}, "a\n"},
    {"cr_lf_split_across_reads", {"dir\r", "\nls\r", "\n"}, "dir\nls\n"},
};

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTable, WritesTheEnteredLines) {
  const CaptureCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("cmd_history.txt");
  HistoryWriter writer(path);
  CommandCapture capture([&writer](std::string_view line) { writer.record_command(line); });
  for (const std::string& chunk : c.reads) capture.feed(chunk);
  EXPECT_EQ(read_file(path), c.file);
}

INSTANTIATE_TEST_SUITE_P(Keys, CaptureTable, ::testing::ValuesIn(CAPTURE_CASES),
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
