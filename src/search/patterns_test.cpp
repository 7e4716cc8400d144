/*
 * Checks both query shapes against fixed tables, then checks that a bound sorts after every
 * extension of its prefix while strings beyond the prefix do not sort before it.
 */
#include "search/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quendrel {
namespace {

TEST(MakeLikePattern, EscapesOnlyTheWildcardsAndTheEscapeByte) {
  struct Case {
    std::string query;
    std::string pattern;
  };
  // The empty query still yields "%%", which LIKE reads as matching any text.
  const Case cases[] = {
      {"", "%%"},
      {"git", "%git%"},
      {"100%", "%100\\%%"},
      {"a_b", "%a\\_b%"},
      {"c:\\tmp", "%c:\\\\tmp%"},
      {"%_\\", "%\\%\\_\\\\%"},
      {"*?[x]", "%*?[x]%"},  // GLOB characters mean nothing to LIKE
  };
  for (const Case& c : cases) EXPECT_EQ(make_like_pattern(c.query), c.pattern) << c.query;
}

TEST(PrefixUpperBound, IsTheLeastStringAfterEveryExtension) {
  struct Case {
    std::string prefix;
    std::optional<std::string> bound;
  };
  // The cases cover a plain increment, trailing 0xFF runs that are dropped, a raise into 0xFF, and
  // inputs that have no bound.
  const Case cases[] = {
      {"git", "giu"},
      {"a\xff", "b"},
      {"a\xff\xff", "b"},
      {"a\xfe", "a\xff"},
      {"\x7f", "\x80"},  // bytes compare unsigned: no wrap into negative chars
      {"\xff", std::nullopt},
      {"\xff\xff\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_upper_bound(c.prefix), c.bound) << c.prefix;
}

TEST(PrefixUpperBound, BoundsEveryExtensionAndNothingPastIt) {
  // The trailing 0xFF makes the bound "su", so these checks go through the byte-dropping path
  // rather than a plain increment.
  const std::string prefix = "st\xff";
  const std::string bound = *prefix_upper_bound(prefix);
  // Unsigned byte order (char_traits<char> compares like memcmp), as SQLite compares text.
  auto less = [](const std::string& a, const std::string& b) { return a.compare(b) < 0; };
  for (const std::string& inside : {prefix, prefix + "\xff\xff", prefix + "a", prefix + "\x80"})
    EXPECT_TRUE(less(inside, bound)) << inside;
  for (const std::string& outside : {std::string("su"), std::string("t")})
    EXPECT_FALSE(less(outside, bound)) << outside;
}

}  // namespace
}  // namespace quendrel
