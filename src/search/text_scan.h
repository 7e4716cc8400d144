// The byte search over many texts laid out one after another in one buffer, each followed by
// a LF, as the in-memory copy keeps them: one pass that looks for the needle's rarest byte
// for its rarest bytes finds the texts that hold it in the order they are laid out. Pure; thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/byte_scan.h"

namespace quendrel {

struct LaidOutTexts {
  const char* base = nullptr;
  std::size_t end = 0;                  // bytes laid out
  const std::uint32_t* offsets = nullptr;  // where each text starts, ascending
  std::size_t count = 0;                // texts
  const std::size_t* byte_counts = nullptr;  // 256 counts of each byte value in [base, base + end)
};

// Calls visit(position, start) for each text that holds `needle` (not empty, without LF), in
// position order, with `start` the offset of the text's first match, until visit returns
// false. visit judges whether the match counts (one past a NUL may not); the scan goes on at
// the next text either way.
template <typename Visit>
void scan_texts(const LaidOutTexts& texts, std::string_view needle, Visit&& visit) {
  const std::size_t n = needle.size();
  if (n == 0 || texts.end < n) return;
  // The byte search looks for the needle's two rarest bytes at their distance: a common
  // letter alone would stop it at every other byte of the text.
  const auto count = [&](std::size_t i) { return texts.byte_counts[static_cast<unsigned char>(needle[i])]; };
  std::size_t key = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (count(i) < count(key)) key = i;
  }
  std::size_t second = key;
  if (n >= 2) {
    second = key == 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != key && count(i) < count(second)) second = i;
    }
  }
  // A byte rare enough is found faster alone: the single-byte search takes wider steps.
  const bool alone = n == 1 || count(key) * 64 < texts.end;
  const std::size_t low = alone ? key : std::min(key, second);
  const std::size_t distance = alone ? 0 : std::max(key, second) - low;
  const char* base = texts.base;
  const std::uint32_t* offsets_end = texts.offsets + texts.count;
  std::size_t from = 0;  // least start of a match still to look at
  while (from + n <= texts.end) {
    const char* hit = alone ? find_byte(base + from + low, base + texts.end - n + 1 + low, needle[low])
                            : find_pair(base + from + low, base + texts.end - n + low, needle[low], distance,
                                        needle[low + distance]);
    if (hit == nullptr) break;
    const std::size_t start = static_cast<std::size_t>(hit - base) - low;
    if (!bytes_equal(base + start, needle.data(), n)) {
      from = start + 1;
      continue;
    }
    const std::size_t pos = static_cast<std::size_t>(
        std::upper_bound(texts.offsets, offsets_end, static_cast<std::uint32_t>(start)) - texts.offsets - 1);
    if (!visit(pos, start)) return;
    // No later match in the same text can count where this one did not.
    from = pos + 1 < texts.count ? texts.offsets[pos + 1] : texts.end;
  }
}

}  // namespace quendrel
