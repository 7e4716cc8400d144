/*
 * Maps a code point to terminal cells with two range tables from an included file, each searched
 * by binary search; zero width is checked before double width.
 */
#include "platform/cell_width.h"

#include <algorithm>
#include <iterator>

namespace quendrel::platform {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "platform/cell_width_table.inc"

template <std::size_t N>
bool in_table(const CodePointRange (&table)[N], char32_t cp) {
  const auto* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                    [](char32_t value, const CodePointRange& r) { return value < r.first; });
  // upper_bound finds the first range starting after cp, so cp is inside only if the range before
  // it reaches cp. Tables must be sorted by first and disjoint.
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

}  // namespace

int cell_width(char32_t cp) {
  if (cp < 0x300) return 1;  // Latin and the C1 block: never wide, never combining
  if (in_table(ZERO_WIDTH, cp)) return 0;
  if (in_table(DOUBLE_WIDTH, cp)) return 2;
  return 1;
}

}  // namespace quendrel::platform
