#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace quendrel::platform {
namespace {

TEST(Utf16, WellFormedTextConvertsBothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"empty", "", u""},
      {"ASCII with NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"Latin", "Jos\xc3\xa9 M\xc3\xbcller", u"Jos\u00e9 M\u00fcller"},
      {"Cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"last of the BMP", "\xef\xbf\xbf", u"\uffff"},
      {"pair (emoji)", "\xf0\x9f\x8e\x89", u"\U0001F389"},
      {"highest scalar", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    std::u16string wide;
    std::string narrow;
    EXPECT_TRUE(utf8_to_utf16(c.utf8, wide)) << c.name;
    EXPECT_EQ(wide, c.utf16) << c.name;
    EXPECT_TRUE(utf16_to_utf8(c.utf16, narrow)) << c.name;
    EXPECT_EQ(narrow, c.utf8) << c.name;
  }
}

TEST(Utf16, ScalarValuesAcrossTheRangeConvertBothWays) {
  // Every boundary of the encodings and a stride through the rest, in one text; the UTF-16
  // form built by the definition.
  std::vector<char32_t> values = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += 61) values.push_back(cp);
  std::string utf8;
  std::u16string utf16;
  for (const char32_t cp : values) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    append_utf8(utf8, cp);
    if (cp < 0x10000) {
      utf16 += static_cast<char16_t>(cp);
    } else {
      utf16 += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  std::u16string wide;
  std::string narrow;
  ASSERT_TRUE(utf8_to_utf16(utf8, wide));
  EXPECT_TRUE(wide == utf16);
  ASSERT_TRUE(utf16_to_utf8(utf16, narrow));
  EXPECT_TRUE(narrow == utf8);
}

TEST(Utf16, IllFormedUtf8FailsOrIsReplaced) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string replaced;
  };
  const std::vector<Case> cases = {
      {"lone continuation", "a\x80z", u"a\ufffdz"},
      {"overlong slash", "\xc0\xaf", u"\ufffd\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"cut at the end", "ok\xe6\x97", u"ok\ufffd\ufffd"},
      {"cut by ASCII", "\xe6\x97" "a", u"\ufffd\ufffda"},
      {"Latin-1 byte", "Jos\xe9", u"Jos\ufffd"},
      {"FF", "\xff", u"\ufffd"},
  };
  for (const Case& c : cases) {
    std::u16string wide;
    EXPECT_FALSE(utf8_to_utf16(c.utf8, wide)) << c.name;
    EXPECT_TRUE(utf8_to_utf16(c.utf8, wide, IllFormed::Replace)) << c.name;
    EXPECT_EQ(wide, c.replaced) << c.name;
  }
}

TEST(Utf16, LoneSurrogatesFailOrAreReplaced) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string replaced;
  };
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  const std::vector<Case> cases = {
      {"high at the end", u"ab\xd83c", "ab" + R},
      {"low alone", std::u16string(u"\xdf89x"), R + "x"},
      {"high before ASCII", std::u16string(u"\xd83c" u"a"), R + "a"},
      {"two highs then a low", std::u16string(u"\xd83c\xd83c\xdf89"), R + "\xf0\x9f\x8e\x89"},
      {"halves reversed", std::u16string(u"\xdf89\xd83c"), R + R},
  };
  for (const Case& c : cases) {
    std::string narrow;
    EXPECT_FALSE(utf16_to_utf8(c.utf16, narrow)) << c.name;
    EXPECT_TRUE(utf16_to_utf8(c.utf16, narrow, IllFormed::Replace)) << c.name;
    EXPECT_EQ(narrow, c.replaced) << c.name;
  }
}

}  // namespace
}  // namespace quendrel::platform
