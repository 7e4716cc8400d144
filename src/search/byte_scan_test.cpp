// The scanner against the obvious loops, at every length and alignment around the widths it
// works in (8, 16 and 32 bytes), with the byte at every position and bytes that differ from
// it only in the high bit, so that a wrong mask or an overlapping tail shows.
#include "search/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel {
namespace {

const char* naive_find_byte(const char* begin, const char* end, char c) {
  for (const char* p = begin; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

TEST(ByteScan, FindByteAtEveryLengthAlignmentAndPosition) {
  // Fillers that differ from the target only in one bit, or by 0x80, catch a sloppy mask.
  const std::vector<char> targets = {'\n', 'a', '\0', '\x80', '\xff', '\x7f'};
  std::vector<char> buffer(128 + 64);
  for (char target : targets) {
    const char filler = static_cast<char>(static_cast<unsigned char>(target) ^ 0x80);
    for (std::size_t align = 0; align < 16; ++align) {
      for (std::size_t length = 0; length <= 70; ++length) {
        for (std::ptrdiff_t pos = -1; pos < static_cast<std::ptrdiff_t>(length); ++pos) {
          std::fill(buffer.begin(), buffer.end(), filler);
          // A target just outside the range must not be seen.
          buffer[align + length] = target;
          if (align > 0) buffer[align - 1] = target;
          if (pos >= 0) {
            buffer[align + pos] = target;
            if (pos + 3 < static_cast<std::ptrdiff_t>(length)) buffer[align + pos + 3] = target;
          }
          const char* begin = buffer.data() + align;
          const char* end = begin + length;
          const char* expected = naive_find_byte(begin, end, target);
          ASSERT_EQ(find_byte(begin, end, target), expected)
              << "target " << int(target) << " align " << align << " length " << length << " pos " << pos;
          ASSERT_EQ(find_byte_portable(begin, end, target), expected)
              << "target " << int(target) << " align " << align << " length " << length << " pos " << pos;
        }
      }
    }
  }
}

// Long ranges take the widest form the processor has (32 bytes a load, four loads a round).
TEST(ByteScan, FindByteInLongRangesAtEveryAlignment) {
  std::vector<char> buffer(700, 'b');
  for (std::size_t align = 0; align < 40; ++align) {
    for (std::size_t length : {255u, 256u, 287u, 300u, 383u, 384u, 385u, 511u, 640u}) {
      for (std::size_t pos : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                              std::size_t{63}, std::size_t{127}, std::size_t{128}, std::size_t{200},
                              length - 33, length - 32, length - 1, length}) {
        std::fill(buffer.begin(), buffer.end(), 'b');
        buffer[align + length] = 'a';  // just past the end
        if (pos < length) buffer[align + pos] = 'a';
        const char* begin = buffer.data() + align;
        ASSERT_EQ(find_byte(begin, begin + length, 'a'), naive_find_byte(begin, begin + length, 'a'))
            << "align " << align << " length " << length << " pos " << pos;
      }
    }
  }
}

TEST(ByteScan, BytesEqualFindsADifferenceAtEveryPosition) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t align = 0; align < 8; ++align) {
      std::string a(length + align, 'q');
      std::string b = a;
      EXPECT_TRUE(bytes_equal(a.data() + align, b.data() + align, length));
      for (std::size_t pos = 0; pos < length; ++pos) {
        b = a;
        b[align + pos] = static_cast<char>('q' ^ 0x80);
        EXPECT_FALSE(bytes_equal(a.data() + align, b.data() + align, length))
            << "length " << length << " align " << align << " pos " << pos;
      }
    }
  }
}

TEST(ByteScan, FindBytesAgreesWithStringViewFind) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"", "a"},
      {"a", ""},
      {"abc", "abc"},
      {"abc", "abcd"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab"},  // near misses before the hit
      {"git push origin main", "origin"},
      {"git push origin main", "main"},  // at the very end
      {"git push origin mai", "main"},   // cut off by the end
      {std::string(100, 'x') + "needle", "needle"},
      {std::string(100, 'x') + "needl", "needle"},
      {std::string("nul\0byte", 8), std::string("\0b", 2)},
      {"caf\xc3\xa9 \xff\xfe", "\xff\xfe"},
      {"line one\nline two", "e\nl"},
  };
  for (const auto& [hay, needle] : cases) {
    EXPECT_EQ(find_bytes(hay, needle), std::string_view(hay).find(needle))
        << "hay '" << hay << "' needle '" << needle << "'";
  }
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string hay(length, 'z');
    for (std::size_t at = 0; at + 2 <= length; ++at) {
      std::string with = hay;
      with[at] = 'a';
      with[at + 1] = 'b';
      EXPECT_EQ(find_bytes(with, "ab"), at) << "length " << length;
    }
    EXPECT_EQ(find_bytes(hay, "zy"), std::string_view::npos);
  }
}

// The pair search against the obvious loop: the two bytes at every distance, every start,
// every length around the 16- and 32-byte blocks, with look-alike bytes (the first alone, the
// second alone, both at the wrong distance) placed to fool a wrong mask or shift.
TEST(ByteScan, FindPairAtEveryDistanceLengthAndPosition) {
  const auto naive = [](const char* begin, const char* last, char c0, std::size_t d, char c1) -> const char* {
    for (const char* p = begin; p <= last; ++p) {
      if (p[0] == c0 && p[d] == c1) return p;
    }
    return nullptr;
  };
  std::vector<char> buffer(512, 'x');
  std::size_t checked = 0;
  for (const std::size_t distance : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{16}, std::size_t{33}}) {
    // Short ranges, and long ones that take the wide blocks where the processor has them.
    for (std::size_t length = distance + 1; length <= distance + 300; length += length < distance + 80 ? 3 : 1) {
      if (length == distance + 80) length = distance + 256;
      for (std::size_t align = 0; align < 3; ++align) {
        for (std::size_t at = 0; at + distance < length; at += length < 200 ? 5 : 23) {
          std::fill(buffer.begin(), buffer.end(), 'x');
          char* begin = buffer.data() + align;
          begin[at] = '\x80';                    // the first byte alone
          if (at + 1 < length) begin[at + 1] = 'b';  // the second byte alone
          if (at + distance + 1 < length) begin[at + distance + 1] = '\x80';
          if (at + 2 + distance < length) {
            begin[at + 2] = '\x80';
            begin[at + 2 + distance] = 'b';       // the pair
          }
          const char* last = begin + length - 1 - distance;
          using Find = const char* (*)(const char*, const char*, char, std::size_t, char);
          for (const Find find : {Find{&find_pair}, Find{&find_pair_portable}}) {
            EXPECT_EQ(find(begin, last, '\x80', distance, 'b'), naive(begin, last, '\x80', distance, 'b'))
                << "distance " << distance << " length " << length << " at " << at;
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(find_pair(buffer.data() + 5, buffer.data() + 4, 'x', 1, 'x'), nullptr);  // an empty range
}

TEST(ByteScan, StartsWithBytes) {
  EXPECT_TRUE(starts_with_bytes("kubectl", ""));
  EXPECT_TRUE(starts_with_bytes("kubectl", "kube"));
  EXPECT_TRUE(starts_with_bytes("kubectl", "kubectl"));
  EXPECT_FALSE(starts_with_bytes("kube", "kubectl"));
  EXPECT_FALSE(starts_with_bytes("kubectl", "kubecti"));
  EXPECT_FALSE(starts_with_bytes("", "k"));
}

}  // namespace
}  // namespace quendrel
