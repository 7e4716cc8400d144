/*
 * Tests build_frame by comparing whole frames byte for byte and by measuring them. `build` fills a
 * FrameInput from a query, rows, a cursor given as {selection, top}, a size and a search mode.
 * Tests that need the filter, the details, the host or the delete question fill FrameInput
 * themselves. `lines_of` splits a frame into its terminal lines, `text_of` strips the frame's SGR
 * attributes, and `cells_of` counts the cells a terminal would draw, failing on broken UTF-8 or
 * control characters. RecordingConsole captures render_frame's writes so the test can check that a
 * frame goes out in one write.
 */
#include "picker/render_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cell_width.h"
#include "platform/utf8.h"

namespace quendrel {
namespace {

// The same size as FrameInput's default, named so that tests can pass it next to an explicit mode.
const platform::TerminalSize SIZE_80X24{80, 24};

// Defaults to Simple, unlike FrameInput's TokenIndex default, so the expected status lines read
// "simple". Any member after `mode` keeps its default: no details, no host, no delete question.
std::string build(std::string_view query, const std::vector<SearchResult>& results,
                  PickerCursor cursor, platform::TerminalSize size = SIZE_80X24,
                  SearchMode mode = SearchMode::Simple) {
  return build_frame({query, results, cursor, size, mode});
}

// Every frame starts with cursor home and clear to end of screen, so each is drawn whole over the
// last.
const std::string CLEAR = "\x1b[H\x1b[J";
// The count, the kind of search and the filter with the keys that change them; while a row
// is selected also the delete keys, all in place of as many hyphens.
const std::string NO_RESULTS =
    "--- 0 results simple (Ctrl+S) all (Ctrl+R) " + std::string(17, '-') + "\r\n";
// Fits any count because the padded length grows with the head. For "--- 1/1 " (8 bytes) the
// target is 8 + 53 = 61. The words take 8 + 7 + 9 + 4 + 9 + 18 = 55, which leaves 6 hyphens. For
// "--- 13/40 " both the head and the target grow by 2, so the hyphens stay 6.
const std::string STATUS_TAIL = " simple (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete " + std::string(6, '-') + "\r\n";

// Id 0 and a zero second field, with no details map. In render_frame such a row has no details and
// a non-positive time, so nothing is drawn under the list for it.
SearchResult result(std::string source, std::string cmd) {
  return SearchResult{0, 0, std::move(source), std::move(cmd)};
}

// Rows cmd1 to cmdN, all from bash, so row text is predictable from the index.
std::vector<SearchResult> numbered(int count) {
  std::vector<SearchResult> results;
  for (int i = 1; i <= count; ++i) results.push_back(result("bash", "cmd" + std::to_string(i)));
  return results;
}

// Resumes at at + 1, so overlapping occurrences are counted too.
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

// A 24-line terminal is never filled by these cases, so FrameLines::finish leaves a CR LF after
// the last row of each expected frame.
TEST(RenderFrame, GoldenFrames) {
  const std::vector<FrameCase> cases = {
      {"no results", "git", {}, {0, 0}, CLEAR + "quendrel> git\r\n" + NO_RESULTS},
      {"empty query, no results", "", {}, {0, 0}, CLEAR + "quendrel> \r\n" + NO_RESULTS},
      {"one result",
       "git",
       {result("bash", "git status")},
       {0, 0},
       CLEAR + "quendrel> git\r\n--- 1/1" + STATUS_TAIL +
           "\x1b[7m> [bash] \x1b[4mgit\x1b[24m status\x1b[0m\r\n"},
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
       CLEAR + "quendrel> l\r\n--- 1/1" + STATUS_TAIL +
           "\x1b[7m> [] \x1b[4ml\x1b[24ms -\x1b[4ml\x1b[24ma\x1b[0m\r\n"},
      {"control bytes in stored text are shown, not sent",
       "rm",
       {result("bash", "rm x\x1b[2J\ny\x7f"), result("b\x07sh", "echo \xc2\x9b" "31m caf\xc3\xa9")},
       {1, 0},
       CLEAR + "quendrel> rm\r\n--- 2/2" + STATUS_TAIL +
           "  [bash] \x1b[4mrm\x1b[24m x^[[2J^Jy^?\r\n"
           "\x1b[7m> [b^Gsh] echo M-^[31m caf\xc3\xa9\x1b[0m\r\n"},
      {"a query from the command line cannot drive the terminal either",
       "a\x1b]0;x\x07",
       {},
       {0, 0},
       CLEAR + "quendrel> a^[]0;x^G\r\n" + NO_RESULTS},
  };
  for (const FrameCase& c : cases) {
    // Names the failing case, since every case runs through the same EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build(c.query, c.results, c.cursor), c.expected);
  }
}

TEST(RenderFrame, StatusLinesHaveTheirFixedWidth) {
  // 14 bytes of "--- 0 results " plus 29 of words plus 17 hyphens is the fixed 60, and CR LF makes
  // 62.
  EXPECT_EQ(NO_RESULTS.size(), 62u);
  const std::string frame = build("", numbered(1), {0, 0});
  EXPECT_NE(frame.find("\r\n--- 1/1 simple (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete ------\r\n"),
            std::string::npos);
  // The row count's head plus 53 bytes, plus the CR LF that STATUS_TAIL carries.
  EXPECT_EQ(("--- 1/1" + STATUS_TAIL).size(), std::string("--- 1/1 ").size() + 53 + 2);
}

// Selection 249 with top 235 puts the last row at the bottom of a 15-row window.
TEST(RenderFrame, LastOf250ShowsRows236To250) {
  const std::vector<SearchResult> results = numbered(250);
  // At 24 rows the window shows rows 236 to 250. The selected row fits its line, so there is no
  // preview and the frame ends with finish's CR LF.
  const std::string frame = build("cmd", results, {249, 235});

  std::string expected = CLEAR + "quendrel> cmd\r\n--- 250/250" + STATUS_TAIL;
  const std::string match = "\x1b[4mcmd\x1b[24m";  // the query, underlined
  for (int i = 236; i <= 249; ++i) expected += "  [bash] " + match + std::to_string(i) + "\r\n";
  expected += "\x1b[7m> [bash] " + match + "250\x1b[0m\r\n";
  EXPECT_EQ(frame, expected);
  // Only the selected row turns reverse video on and off, so each sequence appears exactly once.
  EXPECT_EQ(occurrences(frame, "\x1b[7m"), 1u);
  EXPECT_EQ(occurrences(frame, "\x1b[0m"), 1u);
}

TEST(RenderFrame, AtMostFifteenRowsWhateverTheCount) {
  const std::string frame = build("", numbered(250), {0, 0});
  // Prompt, status and 15 rows make 17 lines. That gives 16 separators plus the one finish adds on
  // a terminal with lines to spare.
  EXPECT_EQ(occurrences(frame, "\r\n"), 2u + VISIBLE_ROWS);
  // The CR LF anchors the match, so "cmd15" cannot be found inside a longer name such as "cmd150".
  EXPECT_NE(frame.find("[bash] cmd15\r\n"), std::string::npos);
  EXPECT_EQ(frame.find("[bash] cmd16\r\n"), std::string::npos);
}

// The frame's lines, without the clearing that starts it.
std::vector<std::string> lines_of(const std::string& frame) {
  // rfind with position 0 checks only for a prefix: the frame must start with the clearing
  // sequences.
  EXPECT_EQ(frame.rfind(CLEAR, 0), 0u);
  std::vector<std::string> lines;
  std::size_t at = CLEAR.size();
  for (std::size_t end; (end = frame.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(frame.substr(at, end - at));
  }
  // The terminal's last line has no CR LF after it and would otherwise be dropped. A trailing CR
  // LF adds no empty line.
  if (at < frame.size()) lines.push_back(frame.substr(at));
  return lines;
}

// What a terminal shows of a line: the SGR sequences (the frame's own attributes) removed.
std::string text_of(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Drops everything up to the next 'm', which covers the sequences the frame itself emits
    // (reverse, underline, their ends and reset). Escape bytes from stored text were already
    // turned into caret notation.
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      i = line.find('m', i);
      continue;
    }
    text += line[i];
  }
  return text;
}

std::size_t cells_of(const std::string& line) {
  const std::string text = text_of(line);
  std::size_t cells = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<platform::Utf8Char> c = platform::decode_utf8(std::string_view(text).substr(pos));
    EXPECT_TRUE(c) << "the frame is well-formed UTF-8";
    // Returns after the failed expectation so that the loop cannot spin on a position it cannot
    // decode.
    if (!c) return 0;
    // After SGR removal, any byte below 0x20 would be a control character reaching the terminal
    // raw.
    EXPECT_GE(c->code_point, 0x20u) << "no control characters";
    cells += static_cast<std::size_t>(platform::cell_width(c->code_point));
    pos += c->length;
  }
  return cells;
}

TEST(RenderFrame, ATerminalOfTenLinesShowsThePromptTheStatusAndEightRows) {
  const std::vector<SearchResult> results = numbered(40);
  const std::string frame = build("", results, {12, 5}, {80, 10});
  const std::vector<std::string> lines = lines_of(frame);
  // A window of 8 rows at top 5 covers rows 6 to 13, and the selection 12 is the last of them. All
  // 10 terminal lines are used.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "quendrel> ");
  EXPECT_EQ(lines[1], "--- 13/40" + STATUS_TAIL.substr(0, STATUS_TAIL.size() - 2));
  EXPECT_EQ(lines[2], "  [bash] cmd6");
  EXPECT_EQ(lines[9], "\x1b[7m> [bash] cmd13\x1b[0m");
  // No line feed after the terminal's last line: it would scroll the prompt away.
  EXPECT_EQ(occurrences(frame, "\r\n"), 9u);
  EXPECT_NE(frame.substr(frame.size() - 2), "\r\n");
}

TEST(RenderFrame, NoLineIsWiderThanTheTerminal) {
  std::vector<SearchResult> results = {
      result("bash", "git commit -m '" + std::string(300, 'x') + "'"),
      result("bash", "echo h\xc3\xa9llo w\xc3\xb6rld \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89 " +
                         std::string(40, 'y')),
      result("zsh", std::string(100, '\x1b')),
      result("a-very-long-source-name-that-alone-fills-the-row", "ls"),
      result("bash", "\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89\xe4\xbd\xa0\xe5\xa5\xbd\xf0\x9f\x8e\x89"),
      result("bash", "cafe\xcc\x81 " + std::string(60, 'z') + "\xff\xfe"),
  };
  // Widths 1 and 2 are below the prompt's own 10 bytes. Width 13 is just past the prompt's
  // plain-cut threshold of PROMPT.size() + 2 = 12. 39 to 41 straddle row and preview boundaries.
  for (std::uint16_t width : {1, 2, 7, 13, 39, 40, 41, 80}) {
    for (std::uint64_t selection = 0; selection < results.size(); ++selection) {
      for (SearchMode mode : {SearchMode::Simple, SearchMode::TokenIndex}) {
        SCOPED_TRACE(::testing::Message() << "width " << width << " selection " << selection);
        // Always longer than the line by the prompt and "git xö", so append_prompt takes one of
        // its cutting paths at every width.
        const std::string query = "git x\xc3\xb6" + std::string(width, 'q');
        const std::vector<std::string> lines =
            lines_of(build(query, results, {selection, 0}, {width, 24}, mode));
        EXPECT_LE(lines.size(), 24u);
        // Rows, prompt, status and preview are all measured, so a cut that misjudges a wide or
        // zero-width character shows up here.
        for (const std::string& line : lines) EXPECT_LE(cells_of(line), width) << line;
      }
    }
  }
}

struct CutCase {
  const char* name;
  std::string cmd;
  std::uint16_t width;
  std::string row;  // the row as drawn, unselected
};

TEST(RenderFrame, RowsAreCutOnAWholeCharacterWithAMarker) {
  const std::string NI_HAO = "\xe4\xbd\xa0\xe5\xa5\xbd";  // 你好, two cells each
  const std::string PARTY = "\xf0\x9f\x8e\x89";             // 🎉, two cells
  const std::string E_ACUTE = "e\xcc\x81";                    // e + combining acute
  const std::string CUT = "\xe2\x80\xa6";
  const std::vector<CutCase> cases = {
      {"fits exactly", "abcd", 10, "  [b] abcd"},
      {"one cell too many", "abcde", 10, "  [b] abc" + CUT},
      {"wide characters at an odd width", NI_HAO + NI_HAO + NI_HAO + PARTY + PARTY, 19,
       "  [b] " + NI_HAO + NI_HAO + NI_HAO + CUT},
      {"wide characters at an even width leave a cell free", NI_HAO + NI_HAO + NI_HAO + PARTY + PARTY, 20,
       "  [b] " + NI_HAO + NI_HAO + NI_HAO + CUT},
      {"wide characters that fit", NI_HAO + PARTY, 12, "  [b] " + NI_HAO + PARTY},
      {"combining marks take no cell", E_ACUTE + E_ACUTE + E_ACUTE, 9,
       "  [b] " + E_ACUTE + E_ACUTE + E_ACUTE},
      {"combining marks cut with their letter", E_ACUTE + E_ACUTE + E_ACUTE + "xyz", 8,
       "  [b] " + E_ACUTE + CUT},
      {"caret notation takes two cells", "ab\tcd", 10, "  [b] ab" + CUT},
      {"caret notation that fits", "ab\tc", 11, "  [b] ab^Ic"},
      {"invalid UTF-8 shown by value", "ls \xff\xfe caf\xe9", 30, "  [b] ls \\xFF\\xFE caf\\xE9"},
      {"a cut UTF-8 sequence shown by value", "x\xe4\xbd", 30, "  [b] x\\xE4\\xBD"},
      {"a width of one holds only the marker", "ls", 1, CUT},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Selection 0 is "first", so the row under test is the second one, drawn without reverse video
    // at lines[3].
    const std::vector<SearchResult> results = {result("b", "first"), result("b", c.cmd)};
    const std::vector<std::string> lines = lines_of(build("", results, {0, 0}, {c.width, 24}));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], c.row);
  }
}

TEST(RenderFrame, TheSelectedCommandIsShownInFullUnderTheListWhenItIsCut) {
  const std::string cmd = "git commit -m 'one two three four five six seven eight nine ten'";
  const std::vector<SearchResult> results = {result("b", "ls"), result("b", cmd)};
  // No details map and a zero time, so the only lines under the list are the blank separator and
  // the wrapped command.
  const std::vector<std::string> lines = lines_of(build("", results, {1, 0}, {30, 24}));
  const std::string CUT = "\xe2\x80\xa6";
  const std::vector<std::string> expected = {
      "quendrel> ",
      "--- 2/2 simple all (Ctrl+R) --",
      "  [b] ls",
      "\x1b[7m> [b] git commit -m 'one two " + CUT + "\x1b[0m",
      "",
      "git commit -m 'one two three f",
      "our five six seven eight nine ",
      "ten'",
  };
  EXPECT_EQ(lines, expected);
  // Only as many lines as the terminal has to spare: the last one is cut.
  const std::vector<std::string> short_terminal = lines_of(build("", results, {1, 0}, {30, 6}));
  ASSERT_EQ(short_terminal.size(), 6u);
  EXPECT_EQ(short_terminal[5], "git commit -m 'one two three " + CUT);
  // A command that fits its row, or no line to spare: no preview.
  EXPECT_EQ(lines_of(build("", results, {0, 0}, {30, 24})).size(), 4u);
  // With 5 lines only one is left after the list, and the preview needs two, a blank and a line.
  EXPECT_EQ(lines_of(build("", results, {1, 0}, {30, 5})).size(), 4u);
}

TEST(RenderFrame, MatchesAreUnderlinedWithoutChangingTheRow) {
  const std::vector<SearchResult> results = {result("b", "git status --stat"), result("b", "gist")};
  struct Case {
    const char* name;
    std::string query;
    SearchMode mode;
    std::string selected_row;
    std::string other_row;
  };
  const std::vector<Case> cases = {
      {"substring, every occurrence, also on the selected row", "st", SearchMode::Simple,
       "\x1b[7m> [b] git \x1b[4mst\x1b[24matus --\x1b[4mst\x1b[24mat\x1b[0m",
       "  [b] gi\x1b[4mst\x1b[24m"},
      {"substring, ASCII case folded", "GIT S", SearchMode::Simple,
       "\x1b[7m> [b] \x1b[4mgit s\x1b[24mtatus --stat\x1b[0m", "  [b] gist"},
      {"token prefixes", "git st", SearchMode::TokenIndex,
       "\x1b[7m> [b] \x1b[4mgit\x1b[24m \x1b[4mst\x1b[24matus --\x1b[4mst\x1b[24mat\x1b[0m",
       "  [b] gist"},  // matches no token: the search would not list it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = lines_of(build(c.query, results, {0, 0}, SIZE_80X24, c.mode));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.selected_row);
    EXPECT_EQ(lines[3], c.other_row);
    // Underlining only adds SGR pairs around the matches; the visible text is identical in every
    // mode.
    EXPECT_EQ(text_of(lines[2]), "> [b] git status --stat");
  }
}

TEST(RenderFrame, AnUnderlinedMatchCutAtTheEdgeEndsBeforeTheMarker) {
  const std::vector<SearchResult> results = {result("b", "xx statusstatus")};
  // At width 14, "> [b] xx " takes 9 cells, so 4 cells of "status" fit before the marker in the
  // last cell.
  const std::vector<std::string> lines = lines_of(build("status", results, {0, 0}, {14, 24}));
  // The underline is closed before the marker so that the marker itself is not underlined.
  EXPECT_EQ(lines[2], "\x1b[7m> [b] xx \x1b[4mstat\x1b[24m\xe2\x80\xa6\x1b[0m");
}

TEST(RenderFrame, TheKindAndTheFilterStayAndTheHintsGoWholeOrNotAtAll) {
  const std::vector<SearchResult> results = numbered(12);
  struct Case {
    std::uint16_t width;
    SearchMode mode;
    std::string status;
  };
  const std::string CUT = "\xe2\x80\xa6";
  const Case cases[] = {
      {80, SearchMode::Simple, "--- 3/12 simple (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete " + std::string(6, '-')},
      {80, SearchMode::TokenIndex, "--- 3/12 token (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete " + std::string(7, '-')},
      {80, SearchMode::Fuzzy, "--- 3/12 fuzzy (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete " + std::string(7, '-')},
      {56, SearchMode::Simple, "--- 3/12 simple (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete "},
      {55, SearchMode::Simple, "--- 3/12 simple (Ctrl+S) all (Ctrl+R) " + std::string(17, '-')},
      {38, SearchMode::Simple, "--- 3/12 simple (Ctrl+S) all (Ctrl+R) "},
      {37, SearchMode::Simple, "--- 3/12 simple all (Ctrl+R) " + std::string(8, '-')},
      {29, SearchMode::Simple, "--- 3/12 simple all (Ctrl+R) "},
      {28, SearchMode::Simple, "--- 3/12 simple all " + std::string(8, '-')},
      {20, SearchMode::Simple, "--- 3/12 simple all "},
      {19, SearchMode::Simple, "--- 3/12 all " + std::string(6, '-')},
      {13, SearchMode::Simple, "--- 3/12 all "},
      {12, SearchMode::Simple, "--- 3/12 al" + CUT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(build("", results, {2, 0}, {c.width, 24}, c.mode))[1], c.status) << c.width;
  }
  // "fuzzy " is one byte shorter than "simple ", so the empty list's fixed 60 takes one more
  // hyphen than NO_RESULTS.
  EXPECT_EQ(lines_of(build("", {}, {0, 0}, {80, 24}, SearchMode::Fuzzy))[1],
            "--- 0 results fuzzy (Ctrl+S) all (Ctrl+R) " + std::string(18, '-'));
}

// The status line names the filter; with failed commands hidden it says so, and a filter that
// lists nothing says why.
TEST(RenderFrame, TheStatusLineNamesTheFilter) {
  struct Case {
    ListFilter filter;
    FilterGap gap;
    bool outside_repository;
    int count;
    std::uint16_t width;
    std::string status;
  };
  const Case cases[] = {
      {{FilterMode::Directory, false}, FilterGap::None, false, 3, 80,
       "--- 1/3 simple (Ctrl+S) directory (Ctrl+R) Del/Ctrl+D delete "},
      {{FilterMode::Repository, false}, FilterGap::None, false, 3, 80,
       "--- 1/3 simple (Ctrl+S) repository (Ctrl+R) Del/Ctrl+D delete "},
      {{FilterMode::Repository, false}, FilterGap::None, true, 3, 80,
       "--- 1/3 simple (Ctrl+S) directory (no repository) (Ctrl+R) Del/Ctrl+D delete "},
      // Narrower, the delete keys go first, then the kind's key, Ctrl+X, Ctrl+R and the kind.
      {{FilterMode::Session, true}, FilterGap::None, false, 3, 80,
       "--- 1/3 simple (Ctrl+S) session (Ctrl+R) failed hidden (Ctrl+X) "},
      {{FilterMode::Session, true}, FilterGap::None, false, 3, 55,
       "--- 1/3 simple session (Ctrl+R) failed hidden (Ctrl+X) "},
      {{FilterMode::Session, true}, FilterGap::None, false, 3, 50, "--- 1/3 simple session (Ctrl+R) failed hidden ----"},
      {{FilterMode::Session, true}, FilterGap::None, false, 3, 40, "--- 1/3 simple session failed hidden ---"},
      {{FilterMode::Session, true}, FilterGap::None, false, 3, 30, "--- 1/3 session failed hidden "},
      {{FilterMode::Host, false}, FilterGap::None, false, 0, 80,
       "--- 0 results simple (Ctrl+S) host (Ctrl+R) " + std::string(16, '-')},
      {{FilterMode::Host, false}, FilterGap::NothingToFilterBy, false, 0, 80,
       "--- 0 results simple (Ctrl+S) host: none known here (Ctrl+R) "},
      {{FilterMode::Directory, true}, FilterGap::NoContext, false, 0, 80,
       "--- 0 results simple directory: nothing journaled yet (Ctrl+R) failed hidden "},
      // A gap is said only for an empty list, and never for the plain list.
      {{FilterMode::Directory, false}, FilterGap::NoContext, false, 2, 80,
       "--- 1/2 simple (Ctrl+S) directory (Ctrl+R) Del/Ctrl+D delete "},
      {{FilterMode::All, true}, FilterGap::NoContext, false, 0, 80,
       "--- 0 results simple (Ctrl+S) all (Ctrl+R) failed hidden (Ctrl+X) "},
  };
  for (const Case& c : cases) {
    const std::vector<SearchResult> results = numbered(c.count);
    // Filled directly because the filter, the gap and the repository flag follow members that
    // `build` does not set.
    FrameInput input{"", results, {0, 0}, {c.width, 24}, SearchMode::Simple};
    input.filter = c.filter;
    input.gap = c.gap;
    input.outside_repository = c.outside_repository;
    EXPECT_EQ(lines_of(build_frame(input))[1], c.status) << c.status;
  }
}

TEST(RenderFrame, TheDeleteQuestionTakesTheStatusLine) {
  const std::string CUT = "\xe2\x80\xa6";
  struct Case {
    const char* name;
    std::string cmd;
    std::uint16_t width;
    std::string line;
  };
  const Case cases[] = {
      {"whole", "rm -rf /", 80, "delete \"rm -rf /\"? y/N"},
      {"control bytes made visible", "echo a\nb\x1b", 80, "delete \"echo a^Jb^[\"? y/N"},
      {"cut between the quotes", "git push --force origin main", 24, "delete \"git push " + CUT + "\"? y/N"},
      {"too narrow for the quotes: the line is cut", "rm -rf /", 12, "delete \"rm " + CUT},
  };
  const std::vector<SearchResult> results = {result("b", "ls"), result("b", "rm -rf /")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines =
        lines_of(build_frame({"", results, {1, 0}, {c.width, 24}, SearchMode::Simple, &c.cmd}));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], c.line);
    EXPECT_LE(cells_of(lines[1]), c.width);
    // The list stays as it was, the selection on it.
    EXPECT_EQ(lines[3].rfind("\x1b[7m> [b] rm", 0), 0u);
  }
  // The command mixes two-byte and wide characters, so every width from 1 to 40 lands some cut on
  // a multi-byte boundary.
  for (std::uint16_t width = 1; width <= 40; ++width) {
    const std::string cmd = "caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd " + std::string(30, 'x');
    const std::vector<std::string> lines =
        lines_of(build_frame({"", results, {1, 0}, {width, 24}, SearchMode::Simple, &cmd}));
    EXPECT_LE(cells_of(lines[1]), width) << width;
  }
}

TEST(RenderFrame, AHugeCommandMakesASmallFrame) {
  const std::vector<SearchResult> results = {
      result("b", std::string(10 * 1024 * 1024, 'a')),
      result("b", "x" + std::string(10 * 1024 * 1024, '\x01')),
      result("b", "x" + [] {
        std::string marks;
        for (int i = 0; i < 1024 * 1024; ++i) marks += "\xcc\x81";  // zero-width, all of them
        return marks;
      }()),
  };
  for (std::uint64_t selection = 0; selection < results.size(); ++selection) {
    // Each selected row is cut at 200 cells, so its preview is drawn too. The scan limits tie the
    // work to what the 60 lines can show, not to the 10 MiB.
    const std::string frame = build("a", results, {selection, 0}, {200, 60}, SearchMode::TokenIndex);
    EXPECT_LT(frame.size(), 256u * 1024) << selection;
  }
}

TEST(RenderFrame, ALongQueryShowsItsEnd) {
  const std::string query = "echo " + std::string(30, 'a') + "END";
  const std::vector<std::string> lines = lines_of(build(query, {}, {0, 0}, {30, 24}));
  // At 30 cells the prompt takes 10 and the marker 1, which leaves 19 cells for the query's end:
  // 16 'a's and "END".
  EXPECT_EQ(lines[0], "quendrel> \xe2\x80\xa6" + std::string(16, 'a') + "END");
  EXPECT_EQ(cells_of(lines[0]), 30u);
}

class RecordingConsole : public platform::Console {
 public:
  // Only write is recorded. The other overrides return failure or nothing, since render_frame only
  // writes.
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  platform::WaitResult wait(const platform::Event*) override { return platform::WaitResult::Failed; }
  std::optional<platform::KeyEvent> read_key() override { return std::nullopt; }
  std::optional<platform::TerminalSize> size() override { return std::nullopt; }
  std::vector<std::string> writes;
};

TEST(RenderFrame, OneWritePerFrame) {
  RecordingConsole console;
  const std::vector<SearchResult> results = numbered(40);
  render_frame(console, {"cmd", results, {20, 10}, SIZE_80X24, SearchMode::TokenIndex});
  ASSERT_EQ(console.writes.size(), 1u);
  EXPECT_EQ(console.writes[0], build("cmd", results, {20, 10}, SIZE_80X24, SearchMode::TokenIndex));
}

// A row names the host it ran on when that is not this machine, and marks a failed command
// with "!" and its status, in reverse video or not.
TEST(RenderFrame, RowsNameAnotherHostAndMarkFailures) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> exit_status;
    std::string host;
    std::string row;
  };
  const Case cases[] = {
      {"this host, no status", std::nullopt, "desk", "  [bash] make"},
      {"this host, success", 0, "desk", "  [bash] make"},
      {"this host, failed", 2, "desk", "  [bash !2] make"},
      {"another host", 0, "laptop", "  [bash@laptop] make"},
      {"another host, a Windows status", -1073741819, "laptop", "  [bash@laptop !-1073741819] make"},
      {"unknown host", 127, "", "  [bash !127] make"},
  };
  for (const Case& c : cases) {
    // Ids 1 and 2. Only id 2 has details, so the selected row 1 draws nothing under the list and
    // the row under test is unselected at lines[3].
    const std::vector<SearchResult> results = {{1, 0, "bash", "ls"}, {2, 0, "bash", "make"}};
    CommandDetails details;
    details.exit_status = c.exit_status;
    details.host = c.host;
    const DetailsById by_id = {{2, details}};
    FrameInput input{"", results, {0, 0}, SIZE_80X24, SearchMode::Simple};
    input.details = &by_id;
    input.host = "desk";
    EXPECT_EQ(lines_of(build_frame(input))[3], c.row) << c.name;
  }
}

// Under the list, after a blank line: when, where, how long, the status, the host and the
// source of the selected command, on one line or two, only where the terminal has room.
TEST(RenderFrame, TheSelectedCommandsDetailsGoUnderTheList) {
  // Milliseconds. The command started 300000 ms, that is 5 minutes, before `now`, which gives the
  // "5 min ago" part.
  const std::int64_t now = 1700000000000;
  CommandDetails details;
  details.start_ms = now - 300000;
  details.duration_ms = 2300;
  details.exit_status = 1;
  details.host = "laptop";
  details.cwd = "/home/u/app";
  const DetailsById by_id = {{1, details}};
  const std::string DOT = " \xc2\xb7 ";
  const std::string CUT = "\xe2\x80\xa6";
  struct Case {
    const char* name;
    platform::TerminalSize size;
    int rows;
    std::vector<std::string> after_list;  // the lines under the list
    std::string cwd = "/home/u/app";
  };
  // Case "one line left": six lines hold prompt, status and two rows, which leaves two: the blank
  // and one cut line. Case "no line left": 20 rows fill the 8-row window of a 10-line terminal, so
  // nothing is drawn.
  const Case cases[] = {
      {"one line", {80, 24}, 2,
       {"", "5 min ago, 2023-11-14 22:08" + DOT + "/home/u/app" + DOT + "2.3 s" + DOT + "exit 1" + DOT + "laptop" + DOT +
                "bash"}},
      {"two lines", {44, 24}, 2,
       {"", "5 min ago, 2023-11-14 22:08" + DOT + "/home/u/app", "2.3 s" + DOT + "exit 1" + DOT + "laptop" + DOT + "bash"}},
      {"one line left: cut", {40, 6}, 2,
       {"", "5 min ago, 2023-11-14 22:08" + DOT + "/home/u/a" + CUT}},
      {"no line left", {80, 10}, 20, {}},
      // Greedy, the second line would be cut: the directory goes under the rest.
      {"a long directory alone", {64, 24}, 2,
       {"", "5 min ago, 2023-11-14 22:08" + DOT + "2.3 s" + DOT + "exit 1" + DOT + "laptop" + DOT + "bash",
        "/home/u/projects/a-rather-long-name/src/module"},
       "/home/u/projects/a-rather-long-name/src/module"},
      {"a directory longer than the line", {40, 24}, 2,
       {"", "5 min ago, 2023-11-14 22:08" + DOT + "2.3 s" + DOT + "e" + CUT,
        "/home/u/projects/a-rather-long-name/src" + CUT},
       "/home/u/projects/a-rather-long-name/src/module"},
  };
  for (const Case& c : cases) {
    CommandDetails with_cwd = details;
    with_cwd.cwd = c.cwd;
    const DetailsById case_details = {{1, with_cwd}};
    std::vector<SearchResult> results = numbered(c.rows);
    results[0] = {1, 0, "bash", "make"};
    FrameInput input{"", results, {0, 0}, c.size, SearchMode::Simple};
    input.details = &case_details;
    input.host = "desk";
    // A fixed now, so the relative and absolute times in the expected lines do not depend on when
    // the test runs.
    input.clock = {now, nullptr};
    const std::vector<std::string> lines = lines_of(build_frame(input));
    // Skips the prompt, the status and the rows the window shows: all of them, or as many as the
    // terminal has lines for after the first two.
    const std::vector<std::string> after(lines.begin() + 2 + std::min<std::ptrdiff_t>(c.rows, c.size.rows - 2),
                                         lines.end());
    EXPECT_EQ(after, c.after_list) << c.name;
  }
  // A row without a context or a time tells nothing its row does not: nothing under the list.
  const std::vector<SearchResult> bare = {{5, 0, "bash", "make"}};
  FrameInput input{"", bare, {0, 0}, SIZE_80X24, SearchMode::Simple};
  input.details = &by_id;
  EXPECT_EQ(lines_of(build_frame(input)).size(), 3u);
}

}  // namespace
}  // namespace quendrel
