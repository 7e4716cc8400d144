#include "picker/render_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

const std::string CLEAR = "\x1b[H\x1b[J";
const std::string NO_RESULTS =
    "--- 0 results " + std::string(46, '-') + "\r\n";
const std::string STATUS_TAIL = " " + std::string(53, '-') + "\r\n";

SearchResult result(std::string source, std::string cmd) {
  return SearchResult{0, 0, std::move(source), std::move(cmd)};
}

std::vector<SearchResult> numbered(int count) {
  std::vector<SearchResult> results;
  for (int i = 1; i <= count; ++i) results.push_back(result("bash", "cmd" + std::to_string(i)));
  return results;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct FrameCase {
  const char* name;
  std::string query;
  std::vector<SearchResult> results;
  PickerCursor cursor;
  std::string expected;
};

TEST(RenderFrame, GoldenFrames) {
  const std::vector<FrameCase> cases = {
      {"no results", "git", {}, {0, 0}, CLEAR + "quendrel> git\r\n" + NO_RESULTS},
      {"empty query, no results", "", {}, {0, 0}, CLEAR + "quendrel> \r\n" + NO_RESULTS},
      {"one result",
       "git",
       {result("bash", "git status")},
       {0, 0},
       CLEAR + "quendrel> git\r\n--- 1/1" + STATUS_TAIL + "\x1b[7m> [bash] git status\x1b[0m\r\n"},
      {"only the selected row in reverse video",
       "",
       {result("bash", "ls"), result("zsh", "pwd"), result("cmd", "dir")},
       {1, 0},
       CLEAR + "quendrel> \r\n--- 2/3" + STATUS_TAIL +
           "  [bash] ls\r\n"
           "\x1b[7m> [zsh] pwd\x1b[0m\r\n"
           "  [cmd] dir\r\n"},
      {"empty source",
       "l",
       {result("", "ls -la")},
       {0, 0},
       CLEAR + "quendrel> l\r\n--- 1/1" + STATUS_TAIL + "\x1b[7m> [] ls -la\x1b[0m\r\n"},
      {"control bytes in stored text are shown, not sent",
       "rm",
       {result("bash", "rm x\x1b[2J\ny\x7f"), result("b\x07sh", "echo \xc2\x9b" "31m caf\xc3\xa9")},
       {1, 0},
       CLEAR + "quendrel> rm\r\n--- 2/2" + STATUS_TAIL +
           "  [bash] rm x^[[2J^Jy^?\r\n"
           "\x1b[7m> [b^Gsh] echo M-^[31m caf\xc3\xa9\x1b[0m\r\n"},
      {"a query from the command line cannot drive the terminal either",
       "a\x1b]0;x\x07",
       {},
       {0, 0},
       CLEAR + "quendrel> a^[]0;x^G\r\n" + NO_RESULTS},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_frame(c.query, c.results, c.cursor), c.expected);
  }
}

TEST(RenderFrame, StatusLinesHaveTheirFixedWidth) {
  EXPECT_EQ(NO_RESULTS.size(), 62u);
  const std::string frame = build_frame("", numbered(1), {0, 0});
  EXPECT_NE(frame.find("\r\n--- 1/1 -----------------------------------------------------\r\n"),
            std::string::npos);
}

TEST(RenderFrame, LastOf250ShowsRows236To250) {
  const std::vector<SearchResult> results = numbered(250);
  const std::string frame = build_frame("cmd", results, {249, 235});

  std::string expected = CLEAR + "quendrel> cmd\r\n--- 250/250" + STATUS_TAIL;
  for (int i = 236; i <= 249; ++i) expected += "  [bash] cmd" + std::to_string(i) + "\r\n";
  expected += "\x1b[7m> [bash] cmd250\x1b[0m\r\n";
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(occurrences(frame, "\x1b[7m"), 1u);
  EXPECT_EQ(occurrences(frame, "\x1b[0m"), 1u);
}

TEST(RenderFrame, AtMostFifteenRowsWhateverTheCount) {
  const std::string frame = build_frame("", numbered(250), {0, 0});
  EXPECT_EQ(occurrences(frame, "\r\n"), 2u + VISIBLE_ROWS);
  EXPECT_NE(frame.find("[bash] cmd15\r\n"), std::string::npos);
  EXPECT_EQ(frame.find("[bash] cmd16\r\n"), std::string::npos);
}

class RecordingConsole : public platform::Console {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  platform::WaitResult wait(const platform::Event*) override { return platform::WaitResult::Failed; }
  std::optional<platform::KeyEvent> read_key() override { return std::nullopt; }
  std::vector<std::string> writes;
};

TEST(RenderFrame, OneWritePerFrame) {
  RecordingConsole console;
  const std::vector<SearchResult> results = numbered(40);
  render_frame(console, "cmd", results, {20, 10});
  ASSERT_EQ(console.writes.size(), 1u);
  EXPECT_EQ(console.writes[0], build_frame("cmd", results, {20, 10}));
}

}  // namespace
}  // namespace quendrel
