// Byte searches for the scans of the in-memory copy, written here rather than taken from the
// C runtime: the Windows build's memchr and memcmp come from msvcrt, whose speed depends on
// the Windows version (or Wine) underneath, and a keystroke's scan of tens of megabytes should
// run at memory speed on every one of them. SSE2 where the target has it (every x86-64), a
// word-at-a-time form elsewhere; both read only inside the given ranges. Pure; safe from any
// thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace quendrel {

// The first byte equal to `c` in [begin, end), or nullptr.
const char* find_byte(const char* begin, const char* end, char c);

// The portable form of find_byte, kept callable so that tests compare both on any target.
const char* find_byte_portable(const char* begin, const char* end, char c);

// The first p in [begin, last] with p[0] == c0 and p[distance] == c1, or nullptr; reads
// up to last + distance. Two bytes a substring needs at a fixed distance rule out almost
// every place a single common byte would stop at.
const char* find_pair(const char* begin, const char* last, char c0, std::size_t distance, char c1);

// The portable form of find_pair, kept callable so that tests compare both on any target.
const char* find_pair_portable(const char* begin, const char* last, char c0, std::size_t distance, char c1);

// Whether the `n` bytes at `a` and at `b` are equal.
bool bytes_equal(const char* a, const char* b, std::size_t n);

// Whether `text` starts with `prefix`.
inline bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return prefix.size() <= text.size() && bytes_equal(text.data(), prefix.data(), prefix.size());
}

// The offset of the first occurrence of `needle` in `hay`, or std::string_view::npos; an
// empty needle is found at 0.
std::size_t find_bytes(std::string_view hay, std::string_view needle);

}  // namespace quendrel
