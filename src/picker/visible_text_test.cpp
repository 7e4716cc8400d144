/*
 * Tests the screen's view of stored characters and the width table behind it. The table-driven
 * test feeds each case to visible_char_at at position 0 and checks the drawn bytes, the bytes
 * consumed and the cells. A second test draws a mixed command line with append_visible. A third
 * probes cell_width around the edges of its ranges.
 */
#include "picker/visible_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cell_width.h"

namespace quendrel {
namespace {

TEST(VisibleText, EachCharacterIsDrawnSafelyInKnownCells) {
  struct Case {
    const char* name;
    std::string text;
    std::string drawn;
    std::size_t length;
    int cells;
  };
  // Cases that are not valid UTF-8 consume only their first byte; "Latin-1 byte" shows the
  // following 't' is left for the next call.
  const std::vector<Case> cases = {
      {"ASCII", "a", "a", 1, 1},
      {"Latin letter", "\xc3\xa9", "\xc3\xa9", 2, 1},
      {"combining acute", "\xcc\x81", "\xcc\x81", 2, 0},
      {"zero width joiner", "\xe2\x80\x8d", "\xe2\x80\x8d", 3, 0},
      {"CJK ideograph", "\xe4\xbd\xa0", "\xe4\xbd\xa0", 3, 2},
      {"Hangul syllable", "\xea\xb0\x80", "\xea\xb0\x80", 3, 2},
      {"fullwidth A", "\xef\xbc\xa1", "\xef\xbc\xa1", 3, 2},
      {"emoji", "\xf0\x9f\x8e\x89", "\xf0\x9f\x8e\x89", 4, 2},
      {"emoji beyond the BMP's wide block", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 4, 2},
      {"box drawing", "\xe2\x94\x80", "\xe2\x94\x80", 3, 1},
      {"ESC", "\x1b", "^[", 1, 2},
      {"NUL", std::string(1, '\0'), "^@", 1, 2},
      {"TAB", "\t", "^I", 1, 2},
      {"DEL", "\x7f", "^?", 1, 2},
      {"C1 CSI", "\xc2\x9b", "M-^[", 2, 4},
      {"C1 NEL", "\xc2\x85", "M-^E", 2, 4},
      {"no-break space is printable", "\xc2\xa0", "\xc2\xa0", 2, 1},
      {"invalid byte", "\xff", "\\xFF", 1, 4},
      {"Latin-1 byte", "\xe9t", "\\xE9", 1, 4},
      {"cut UTF-8 sequence", "\xe4\xbd", "\\xE4", 1, 4},
      {"surrogate in UTF-8", "\xed\xa0\x80", "\\xED", 1, 4},
      {"overlong slash", "\xc0\xaf", "\\xC0", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VisibleChar v = visible_char_at(c.text, 0);
    std::string drawn;
    v.append_to(drawn, c.text);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.cells, c.cells);
  }
}

TEST(VisibleText, WholeTextsAreDrawnCharacterByCharacter) {
  std::string out;
  append_visible(out, "ls \xff" "caf\xc3\xa9\x1b[2J\xc2\x9b" "1m \xe4\xbd\xa0\xe4\xbd");
  EXPECT_EQ(out, "ls \\xFFcaf\xc3\xa9^[[2JM-^[1m \xe4\xbd\xa0\\xE4\\xBD");
}

TEST(CellWidth, WidthsAtTheEdgesOfTheTables) {
  // Pairs sit on both sides of range boundaries, so an off-by-one in any range's first or last
  // code point fails here.
  const std::vector<std::pair<char32_t, int>> cases = {
      {0x20, 1},     {0x7E, 1},     {0xA0, 1},      {0x2FF, 1},     {0x300, 0},    {0x36F, 0},
      {0x370, 1},    {0x1100, 2},   {0x115F, 2},    {0x1160, 0},    {0x3000, 2},   {0x4E00, 2},
      {0x9FFF, 2},   {0xAC00, 2},   {0xD7A3, 2},    {0xFE0F, 0},    {0xFF01, 2},   {0xFF61, 1},
      {0x1F389, 2},  {0x1F600, 2},  {0x1F1E6, 1},   {0x20000, 2},   {0xE0001, 0},  {0x10FFFF, 1},
  };
  for (const auto& [cp, width] : cases) {
    EXPECT_EQ(platform::cell_width(cp), width) << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace quendrel
