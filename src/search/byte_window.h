// Up to 64 bytes of a text, to find bytes in as bit masks (bit j stands for byte j): the
// fuzzy matcher's view of a command, which tests a handful of bytes at every position at
// once. SSE2 where the target has it, a plain loop elsewhere. Inline: it runs for every
// command a fuzzy scan ranks. A plain value; thread-safe as long as it is not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quendrel {

class ByteWindow {
 public:
  // Takes the `n` bytes at `p`. REQUIRES: n <= 64. Reads no byte outside them; the bytes
  // after them are never counted.
  void load(const char* p, std::size_t n) {
    alignas(16) unsigned char bytes[64];
    // Fixed-size copies that overlap, instead of a call for a few dozen bytes.
    if (n >= 16) {
      for (std::size_t at = 0; at + 16 < n; at += 16) std::memcpy(bytes + at, p + at, 16);
      std::memcpy(bytes + n - 16, p + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(bytes, p, 8);
      std::memcpy(bytes + n - 8, p + n - 8, 8);
    } else {
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(p[i]);
    }
    // The rest is never counted, but is read: give it a value.
    if (n < 64) std::memset(bytes + n, 0, 64 - n);
    take(bytes, n);
  }

  // The same, reading the 64 bytes at `p` as they are, without a copy. REQUIRES: n <= 64
  // and 64 bytes readable at `p` (the bytes after the first n are never counted).
  void load_readable(const char* p, std::size_t n) { take(reinterpret_cast<const unsigned char*>(p), n); }

#if defined(__SSE2__)
  std::uint64_t equal(char c) const {
    const __m128i pattern = _mm_set1_epi8(c);
    return masks(_mm_cmpeq_epi8(block(0), pattern), _mm_cmpeq_epi8(block(1), pattern),
                 _mm_cmpeq_epi8(block(2), pattern), _mm_cmpeq_epi8(block(3), pattern)) &
           valid_;
  }

  // Bytes of 0x80 and above.
  std::uint64_t beyond_ascii() const { return masks(block(0), block(1), block(2), block(3)) & valid_; }

  // ASCII letters and digits. REQUIRES: no byte beyond ASCII (signed compares).
  std::uint64_t alnum() const {
    return masks(alnum(block(0)), alnum(block(1)), alnum(block(2)), alnum(block(3))) & valid_;
  }
#else
  std::uint64_t equal(char c) const {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(bytes_[i] == static_cast<unsigned char>(c)) << i;
    return mask & valid_;
  }

  std::uint64_t beyond_ascii() const {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(bytes_[i] >= 0x80) << i;
    return mask & valid_;
  }

  std::uint64_t alnum() const {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
      const unsigned char c = bytes_[i];
      const bool is = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      mask |= static_cast<std::uint64_t>(is) << i;
    }
    return mask & valid_;
  }
#endif

 private:
#if defined(__SSE2__)
  // Letters folded to lower case, each range moved to the bottom of the signed bytes so
  // that one compare tells it: ASCII bytes never wrap around into it.
  static __m128i alnum(__m128i v) {
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    return _mm_or_si128(digit, letter);
  }
  __m128i block(int i) const { return blocks_[i]; }
  // The top bits of the 64 bytes of four blocks.
  static std::uint64_t masks(__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
           static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
  }
#endif

#if defined(__SSE2__)
  void take(const unsigned char* p, std::size_t n) {
    for (int i = 0; i < 4; ++i) blocks_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    valid_ = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }
  __m128i blocks_[4];
#else
  void take(const unsigned char* p, std::size_t n) {
    std::memcpy(bytes_, p, 64);
    valid_ = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }
  unsigned char bytes_[64] = {};
#endif
  std::uint64_t valid_ = 0;
};

}  // namespace quendrel
