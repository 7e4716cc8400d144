/*
 * Feeds output to AltScreenScanner chunk by chunk and checks what each scan reports. Each case
 * pairs every chunk with its expected result, including switches split across chunks. A separate
 * test cuts the enter sequence at every offset.
 */
#include "cmd_module/alt_screen_scanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quendrel {
namespace {

// These are std::string copies, so that the test cases can build chunks by concatenation and
// substr.
const std::string ENTER = "\x1b[?1049h";
const std::string LEAVE = "\x1b[?1049l";

struct ScanCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::optional<bool>> results;  // one per chunk
};

const ScanCase SCAN_CASES[] = {
    {"plain_output_changes_nothing", {"C:\\> dir\r\n", "x"}, {std::nullopt, std::nullopt}},
    {"enter", {"vim\r\n" + ENTER + "\x1b[H"}, {true}},
    {"leave", {"bye" + LEAVE}, {false}},
    {"enter_then_leave_in_one_chunk", {ENTER + "..." + LEAVE}, {false}},
    {"leave_then_enter_in_one_chunk", {LEAVE + "..." + ENTER}, {true}},
    {"last_switch_wins", {ENTER + "a" + LEAVE + "b" + ENTER + "c"}, {true}},
    {"split_five_and_three", {"output" + ENTER.substr(0, 5), ENTER.substr(5) + "more"},
     {std::nullopt, true}},
    {"split_one_and_seven", {"abc\x1b", ENTER.substr(1)}, {std::nullopt, true}},
    {"split_over_three_short_chunks", {"\x1b[", "?10", "49h"}, {std::nullopt, std::nullopt, true}},
    {"switch_in_tail_decides_again", {"xx" + ENTER, "abc"}, {true, true}},
    {"leave_after_enter_in_tail", {"xx" + ENTER, "abc" + LEAVE}, {true, false}},
    {"similar_sequences_ignored", {"\x1b[?1048h\x1b[?104h\x1b[?25l"}, {std::nullopt}},
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, ReportsTheSwitches) {
  const ScanCase& c = GetParam();
  // A table row with mismatched lengths stops its test here instead of indexing past results.
  ASSERT_EQ(c.chunks.size(), c.results.size());
  AltScreenScanner scanner;
  for (std::size_t i = 0; i < c.chunks.size(); ++i)
    EXPECT_EQ(scanner.scan(c.chunks[i]), c.results[i]) << "chunk " << i;
}

INSTANTIATE_TEST_SUITE_P(Output, ScanTable, ::testing::ValuesIn(SCAN_CASES),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(AltScreenScanner, SwitchSplitAtEveryOffsetIsFound) {
  for (std::size_t cut = 1; cut < ENTER.size(); ++cut) {
    AltScreenScanner scanner;
    // The 100 leading bytes push the window past TAIL_MAX, so the later match depends on the
    // trimmed tail keeping the cut-off prefix.
    scanner.scan(std::string(100, 'x') + ENTER.substr(0, cut));
    EXPECT_EQ(scanner.scan(ENTER.substr(cut)), true) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quendrel
