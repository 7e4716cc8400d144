#include "cmd_module/cmd_host.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace quendrel {
namespace {

using platform::CursorPosition;
using testing::read_file;
using testing::TempDir;

// A console that types what the test scripted, one read per entry, and keeps what was shown.
// An empty entry is a read that gave no key (a release, or Ctrl+Z read by a console as an
// end of file); after the script the input ends.
class ScriptedConsole final : public platform::ConsoleEnd {
 public:
  std::deque<std::string> reads;
  std::optional<CursorPosition> cursor;
  std::string shown;
  std::vector<bool> key_events;
  std::vector<platform::MouseTracking> mouse;
  int handed_over = 0;
  int taken_back = 0;

  std::optional<std::size_t> read(char* buffer, std::size_t size) override {
    if (reads.empty()) return std::nullopt;
    std::string& next = reads.front();
    const std::size_t n = next.copy(buffer, size);
    next.erase(0, n);
    if (next.empty()) reads.pop_front();
    return n;
  }
  void write(const char* data, std::size_t size) override { shown.append(data, size); }
  std::optional<CursorPosition> cursor_position() override { return cursor; }
  void set_key_events(bool on) override { key_events.push_back(on); }
  void set_mouse_tracking(platform::MouseTracking tracking) override { mouse.push_back(tracking); }
  void restore_mode() override { ++handed_over; }
  bool enter_raw_mode() override {
    ++taken_back;
    return true;
  }
};

// A shell whose output is scripted chunks and whose input is kept.
class ScriptedShell final : public platform::ShellEnd {
 public:
  std::deque<std::string> output;
  std::string input;
  bool running = false;  // a command has the terminal

  std::size_t read_output(char* buffer, std::size_t size) override {
    if (output.empty()) return 0;
    const std::size_t n = output.front().copy(buffer, size);
    output.pop_front();
    return n;
  }
  bool write_input(const char* data, std::size_t size) override {
    input.append(data, size);
    return true;
  }
  bool command_running() const override { return running; }
};

struct Host {
  TempDir dir;
  std::string history = dir.file("hist.txt");
  ScriptedConsole console;
  ScriptedShell shell;
  std::vector<std::string> queries;
  SearchOutcome outcome{SearchOutcome::Kind::Cancelled, {}};
  Relay relay{console, shell, history, platform::TerminalSize{80, 24}, setup(), /*pid=*/0};

  SearchSetup setup() {
    SearchSetup s;
    s.config.journal = false;  // no journal lines from the tests in the user's folder
    s.run = [this](const std::string& query) {
      queries.push_back(query);
      return outcome;
    };
    return s;
  }
};

TEST(CmdHostRelays, AReadWithoutKeysIsNotTheEndOfInput) {
  Host host;
  host.console.reads = {"", "dir\r", "", "", "\x1a"};
  input_pump(host.relay);
  EXPECT_EQ(host.shell.input, "dir\r\x1a");
  EXPECT_EQ(read_file(host.history), "dir\n");
}

TEST(CmdHostRelays, CursorQueryIsAnsweredFromTheConsoleAndNotShown) {
  Host host;
  host.console.cursor = CursorPosition{7, 3};
  host.shell.output = {"\x1b[?9001h\x1b[", "6nC:\\>", "\x1b[?9001l"};
  output_pump(host.relay);
  EXPECT_EQ(host.console.shown, "C:\\>");
  EXPECT_EQ(host.shell.input, "\x1b[7;3R");
  EXPECT_EQ(host.console.key_events, (std::vector<bool>{true, false}));
  host.console.reads = {"echo \xc3\xa9\r"};
  input_pump(host.relay);
  EXPECT_EQ(read_file(host.history), "echo \xc3\xa9\n");
}

TEST(CmdHostRelays, MouseModesAreShownAndFollowed) {
  using platform::MouseTracking;
  Host host;
  host.shell.output = {"vi\x1b[?1000h\x1b[?10", "06h\x1b[?1002;1006h", "x\x1b[?1002l\x1b[?1006l"};
  output_pump(host.relay);
  EXPECT_EQ(host.console.shown, "vi\x1b[?1000h\x1b[?1006h\x1b[?1002;1006hx\x1b[?1002l\x1b[?1006l");
  EXPECT_EQ(host.console.mouse, (std::vector<MouseTracking>{MouseTracking::Buttons, MouseTracking::Drag, MouseTracking::Off}));
}

// Where only the terminal knows the cursor (POSIX) the query goes on to it, and its answer
// comes back among the keys: passed to the shell, but not taken for Shift+F3.
TEST(CmdHostRelays, TerminalAnswerToAPassedOnQueryIsNoKey) {
  Host host;
  host.shell.output = {"$ \x1b[6n"};
  output_pump(host.relay);
  EXPECT_EQ(host.console.shown, "$ \x1b[6n");
  host.console.reads = {"dir\r", "\x1b[1;2R", "x\r"};
  input_pump(host.relay);
  EXPECT_EQ(host.shell.input, "dir\r\x1b[1;2Rx\r");
  // Taken for Shift+F3, cmd.exe's model would have "dirx", readline's a line it cannot tell.
  EXPECT_EQ(read_file(host.history), "dir\nx\n");
}

TEST(CmdHostRelays, QueryWhileTheSearchIsUpIsAnsweredWhenItCloses) {
  Host host;
  host.console.cursor = CursorPosition{2, 9};
  host.relay.hold_output();
  host.shell.output = {"a\x1b[6nb"};
  output_pump(host.relay);
  EXPECT_EQ(host.console.shown, "");
  EXPECT_EQ(host.shell.input, "");
  host.relay.release_output();
  EXPECT_EQ(host.console.shown, "ab");
  EXPECT_EQ(host.shell.input, "\x1b[2;9R");
}

TEST(CmdHostRelays, HotkeyPutsThePickOnTheLineAndItIsRecordedWhenEntered) {
  Host host;
  host.outcome = {SearchOutcome::Kind::Picked, "echo \xc3\xa9t\xc3\xa9"};
  host.console.reads = {"ec", "\x12", "\r"};
  input_pump(host.relay);
  EXPECT_EQ(host.queries, (std::vector<std::string>{"ec"}));
  EXPECT_EQ(host.console.handed_over, 1);
  EXPECT_EQ(host.console.taken_back, 1);
  EXPECT_TRUE(host.shell.input.starts_with("ec")) << host.shell.input;
  EXPECT_TRUE(host.shell.input.ends_with("echo \xc3\xa9t\xc3\xa9\r")) << host.shell.input;
  EXPECT_EQ(read_file(host.history), "echo \xc3\xa9t\xc3\xa9\n");
}

TEST(CmdHostRelays, HotkeyGoesToARunningCommand) {
  Host host;
  host.shell.running = true;  // a program reading lines
  host.outcome = {SearchOutcome::Kind::Picked, "never typed"};
  host.console.reads = {"ab\x12", "c\r"};
  input_pump(host.relay);
  EXPECT_TRUE(host.queries.empty());
  EXPECT_EQ(host.console.handed_over, 0);
  EXPECT_EQ(host.shell.input, "ab\x12" "c\r");
}

}  // namespace
}  // namespace quendrel
