#include "cmd_module/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace quendrel {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds NO_WAIT{0};

TEST(ScreenModel, WithoutATerminalModelNothingIsRead) {
  if (ScreenModel::available()) GTEST_SKIP() << "this build reads the screen";
  ScreenModel screen(24, 80);
  screen.feed("$ ls /tmp/\r\n");
  std::uint64_t mark = 0;
  EXPECT_EQ(screen.text_before_cursor(), "");
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), std::nullopt);
}

class ScreenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ScreenModel::available()) GTEST_SKIP() << "built without a terminal model";
  }
};

// What bash prints for "ls /tm", Tab, Enter: the completion's echo, then the accepted line's
// line feed, the command's output and the next prompt.
TEST_F(ScreenModelTest, ReadsTheCompletedLineAfterThePrompt) {
  ScreenModel screen(24, 80);
  screen.feed("welcome\r\nuser@host:~$ ");
  const std::string prompt = screen.text_before_cursor();
  EXPECT_EQ(prompt, "user@host:~$ ");
  screen.feed("ls /tm");
  std::uint64_t mark = screen.mark();
  screen.feed("p/");
  screen.feed("\r\nfile1\r\nfile2\r\nuser@host:~$ ");
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT), "ls /tmp/");
  // The mark moved past it: the output lines are no command.
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT), std::nullopt);
}

TEST_F(ScreenModelTest, ACompletionListingBeforeTheMarkIsPassedOver) {
  ScreenModel screen(24, 80);
  screen.feed("$ ");
  const std::string prompt = screen.text_before_cursor();
  screen.feed("ls /t\a\r\ntmp/   tmux/\r\n$ ls /t");  // Tab Tab: a list, the line drawn again
  std::uint64_t mark = screen.mark();
  screen.feed("mp/\r\n");
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT), "ls /tmp/");
}

TEST_F(ScreenModelTest, JoinsTheRowsOfAWrappedLine) {
  ScreenModel screen(5, 20);
  screen.feed("$ ");
  const std::string prompt = screen.text_before_cursor();
  const std::string command = "echo " + std::string(30, 'x') + " end";
  std::uint64_t mark = screen.mark();
  screen.feed(command + "\r\n");
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT), command);
}

TEST_F(ScreenModelTest, AFullOutputRowAboveThePromptIsNotPartOfTheLine) {
  ScreenModel screen(5, 20);
  screen.feed(std::string(20, '=') + "$ ");
  const std::string prompt = screen.text_before_cursor();
  EXPECT_EQ(prompt, "$ ");
  std::uint64_t mark = screen.mark();
  screen.feed("make\r\n");
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT), "make");
}

TEST_F(ScreenModelTest, NothingWhenTheLineCannotBeTold) {
  ScreenModel screen(24, 80);
  screen.feed("$ ");
  std::uint64_t mark = screen.mark();
  // No prompt known.
  screen.feed("ls\r\n");
  EXPECT_EQ(screen.accepted_line(mark, "", NO_WAIT), std::nullopt);
  // Another prompt on the screen than the one the line began after.
  mark = screen.mark();
  screen.feed("> ls\r\n");
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), std::nullopt);
  // The shell printed nothing yet.
  mark = screen.mark();
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), std::nullopt);
  // More lines than are looked at came before one with the prompt.
  screen.feed("1\r\n2\r\n3\r\n4\r\n$ late\r\n");
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), std::nullopt);
  // The snapshots after the mark were dropped.
  mark = screen.mark();
  for (std::size_t i = 0; i <= ScreenModel::SNAPSHOTS_KEPT; ++i) screen.feed("$ x\r\n");
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), std::nullopt);
}

TEST_F(ScreenModelTest, TheAlternateScreenIsNotRead) {
  ScreenModel screen(24, 80);
  screen.feed("$ ");
  const std::uint64_t before = screen.mark();
  screen.feed("\x1b[?1049h$ one\r\n$ two\r\n");
  EXPECT_EQ(screen.mark(), before);
  EXPECT_EQ(screen.text_before_cursor(), "");
  screen.feed("\x1b[?1049l");
  EXPECT_EQ(screen.text_before_cursor(), "$ ");
}

// Letters beyond ASCII as shown (a wide one read once, a combining accent with its letter),
// attributes and control characters not.
TEST_F(ScreenModelTest, ReadsTheTextAsShown) {
  ScreenModel screen(24, 80);
  screen.feed("\x1b[1;32m\xc3\xa9$\x1b[0m ");
  const std::string prompt = screen.text_before_cursor();
  EXPECT_EQ(prompt, "\xc3\xa9$ ");
  std::uint64_t mark = screen.mark();
  screen.feed("echo caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \x1b[7mok\x1b[0m  \r\n");
  EXPECT_EQ(screen.accepted_line(mark, prompt, NO_WAIT),
            "echo caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 ok");
}

TEST_F(ScreenModelTest, FollowsAResize) {
  ScreenModel screen(5, 10);
  screen.resize(5, 40);
  screen.feed("$ ");
  std::uint64_t mark = screen.mark();
  screen.feed("echo 0123456789 abcdef\r\n");
  EXPECT_EQ(screen.accepted_line(mark, "$ ", NO_WAIT), "echo 0123456789 abcdef");
}

}  // namespace
}  // namespace quendrel
