#include "search/byte_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && !defined(__AVX2__)
#include <immintrin.h>
#define QUENDREL_AVX2_DISPATCH 1
#endif
#endif

namespace quendrel {

namespace {

// Fixed-size copies: the compiler turns them into single loads, no call.
std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// Bit 7 of each byte of the result is set where `word` has a zero byte, and below the first
// such byte nowhere: enough to locate the first one (later bytes may be marked falsely).
std::uint64_t zero_bytes(std::uint64_t word) { return (word - ONES) & ~word & HIGHS; }

// Index of the lowest marked byte in little-endian order, or of the highest in big-endian.
std::size_t first_marked(std::uint64_t marks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<std::size_t>(__builtin_clzll(marks)) / 8;
#else
  return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
#endif
}

}  // namespace

const char* find_byte_portable(const char* begin, const char* end, char c) {
  const char* p = begin;
  const std::uint64_t pattern = ONES * static_cast<unsigned char>(c);
  while (end - p >= 8) {
    const std::uint64_t marks = zero_bytes(load64(p) ^ pattern);
    if (marks != 0) return p + first_marked(marks);
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* find_pair_portable(const char* begin, const char* last, char c0, std::size_t distance, char c1) {
  for (const char* p = begin; p <= last; ++p) {
    p = find_byte_portable(p, last + 1, c0);
    if (p == nullptr) return nullptr;
    if (p[distance] == c1) return p;
  }
  return nullptr;
}

#if defined(__SSE2__)
namespace {

#if defined(QUENDREL_AVX2_DISPATCH)
// The same search 32 bytes at a time, for processors that have AVX2 (chosen once at run time;
// SSE2 stays the baseline of both builds).
__attribute__((target("avx2"))) const char* find_byte_avx2(const char* begin, const char* end, char c) {
  const char* p = begin;
  const __m256i pattern = _mm256_set1_epi8(c);
  if (end - p >= 160) {
    const unsigned head = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pattern)));
    if (head != 0) return p + __builtin_ctz(head);
    p += 32 - (reinterpret_cast<std::uintptr_t>(p) & 31);
    while (end - p >= 128) {
      const __m256i a = _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)), pattern);
      const __m256i b = _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32)), pattern);
      const __m256i c2 = _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p + 64)), pattern);
      const __m256i d = _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p + 96)), pattern);
      if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c2, d))) != 0) {
        const __m256i parts[4] = {a, b, c2, d};
        for (int i = 0; i < 4; ++i) {
          const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(parts[i]));
          if (mask != 0) return p + 32 * i + __builtin_ctz(mask);
        }
      }
      p += 128;
    }
  }
  while (end - p >= 32) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pattern)));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  return find_byte_portable(p, end, c);
}

__attribute__((target("avx2"))) const char* find_pair_avx2(const char* begin, const char* last, char c0,
                                                          std::size_t distance, char c1) {
  const __m256i first = _mm256_set1_epi8(c0);
  const __m256i second = _mm256_set1_epi8(c1);
#define QUENDREL_PAIR_AT(at)                                                                  \
  _mm256_and_si256(                                                                           \
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), first),      \
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((at) + distance)), second))
  const char* p = begin;
  for (; last - p >= 63; p += 64) {
    const __m256i a = QUENDREL_PAIR_AT(p);
    const __m256i b = QUENDREL_PAIR_AT(p + 32);
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) {
      const unsigned low = static_cast<unsigned>(_mm256_movemask_epi8(a));
      if (low != 0) return p + __builtin_ctz(low);
      return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(b)));
    }
  }
  for (; last - p >= 31; p += 32) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(QUENDREL_PAIR_AT(p)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#undef QUENDREL_PAIR_AT
  return p <= last ? find_pair_portable(p, last, c0, distance, c1) : nullptr;
}

bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

const char* find_byte_sse2(const char* begin, const char* end, char c) {
  const char* p = begin;
  const __m128i pattern = _mm_set1_epi8(c);
  // Unaligned loads cost the same as aligned ones on every x86-64 since Nehalem. Four per
  // round, folded into one test, keep the loop at memory speed.
  if (end - p >= 80) {
    // One unaligned block, then aligned ones: no load splits a cache line.
    const int head = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern));
    if (head != 0) return p + __builtin_ctz(static_cast<unsigned>(head));
    p += 16 - (reinterpret_cast<std::uintptr_t>(p) & 15);
  }
  while (end - p >= 64) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pattern);
    const __m128i c2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), pattern);
    const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), pattern);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c2, d))) != 0) {
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                            static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
      if (mask != 0) return p + __builtin_ctz(mask);
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(c2)) |
                            static_cast<unsigned>(_mm_movemask_epi8(d)) << 16;
      return p + 32 + __builtin_ctz(high);
    }
    p += 64;
  }
  while (end - p >= 32) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pattern);
    const int mask = _mm_movemask_epi8(_mm_or_si128(a, b));
    if (mask != 0) {
      const int low = _mm_movemask_epi8(a);
      if (low != 0) return p + __builtin_ctz(static_cast<unsigned>(low));
      return p + 16 + __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(b)));
    }
    p += 32;
  }
  if (end - p >= 16) {
    const int mask = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  if (p == end) return nullptr;
  if (end - begin >= 16) {
    // The last 16 bytes, overlapping ones already looked at (none of which matched).
    const char* last = end - 16;
    const int mask = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), pattern));
    return mask != 0 ? last + __builtin_ctz(static_cast<unsigned>(mask)) : nullptr;
  }
  return find_byte_portable(p, end, c);
}

const char* find_pair_sse2(const char* begin, const char* last, char c0, std::size_t distance, char c1) {
  const __m128i first = _mm_set1_epi8(c0);
  const __m128i second = _mm_set1_epi8(c1);
  const char* p = begin;
  const auto pair_at = [&](const char* at) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first),
                         _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + distance)), second));
  };
  // Two blocks a round, folded into one test.
  for (; last - p >= 31; p += 32) {
    const __m128i a = pair_at(p);
    const __m128i b = pair_at(p + 16);
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) {
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                            static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
      return p + __builtin_ctz(mask);
    }
  }
  for (; last - p >= 15; p += 16) {
    const int mask = _mm_movemask_epi8(pair_at(p));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
  return p <= last ? find_pair_portable(p, last, c0, distance, c1) : nullptr;
}

}  // namespace

const char* find_pair(const char* begin, const char* last, char c0, std::size_t distance, char c1) {
  if (last < begin) return nullptr;
#if defined(QUENDREL_AVX2_DISPATCH)
  if (last - begin >= 256 && has_avx2()) return find_pair_avx2(begin, last, c0, distance, c1);
#endif
  return find_pair_sse2(begin, last, c0, distance, c1);
}

const char* find_byte(const char* begin, const char* end, char c) {
#if defined(QUENDREL_AVX2_DISPATCH)
  // Short ranges (most texts of the fresh part) are not worth the wider set-up.
  if (end - begin >= 256 && has_avx2()) return find_byte_avx2(begin, end, c);
#endif
  return find_byte_sse2(begin, end, c);
}
#else
const char* find_byte(const char* begin, const char* end, char c) {
  return find_byte_portable(begin, end, c);
}

const char* find_pair(const char* begin, const char* last, char c0, std::size_t distance, char c1) {
  return last < begin ? nullptr : find_pair_portable(begin, last, c0, distance, c1);
}
#endif

bool bytes_equal(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (load64(a + i) != load64(b + i)) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::size_t find_bytes(std::string_view hay, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  if (hay.size() < n) return std::string_view::npos;
  const char* base = hay.data();
  const char* last_start = base + (hay.size() - n);  // inclusive
  const char* from = base;
  while (from <= last_start) {
    const char* hit = find_byte(from, last_start + 1, needle[0]);
    if (hit == nullptr) break;
    if (bytes_equal(hit + 1, needle.data() + 1, n - 1)) return static_cast<std::size_t>(hit - base);
    from = hit + 1;
  }
  return std::string_view::npos;
}

}  // namespace quendrel
