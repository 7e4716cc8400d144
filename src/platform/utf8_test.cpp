#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel::platform {
namespace {

TEST(Utf8, DecodesWellFormedAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    Utf8Status status;
    char32_t code_point;
    std::size_t length;
  };
  const Utf8Status V = Utf8Status::Valid;
  const Utf8Status P = Utf8Status::Incomplete;
  const Utf8Status X = Utf8Status::Invalid;
  const std::vector<Case> cases = {
      {"ASCII", "a\xc3", V, 'a', 1},
      {"NUL", std::string(1, '\0'), V, 0, 1},
      {"two bytes", "\xc3\xb6", V, 0xF6, 2},
      {"three bytes", "\xe4\xbd\xa0!", V, 0x4F60, 3},
      {"four bytes", "\xf0\x9f\x8e\x89", V, 0x1F389, 4},
      {"highest scalar", "\xf4\x8f\xbf\xbf", V, 0x10FFFF, 4},
      {"empty", "", P, 0, 0},
      {"lead byte only", "\xe4", P, 0, 0},
      {"three of four", "\xf0\x9f\x8e", P, 0, 0},
      {"lone continuation", "\x80", X, 0, 0},
      {"overlong two bytes", "\xc1\xbf", X, 0, 0},
      {"overlong three bytes", "\xe0\x9f\xbf", X, 0, 0},
      {"surrogate", "\xed\xa0\x80", X, 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", X, 0, 0},
      {"F5 lead", "\xf5\x80\x80\x80", X, 0, 0},
      {"broken by ASCII", "\xe4\xbd" "a", X, 0, 0},
      {"Latin-1 text", "caf\xe9", V, 'c', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Char decoded;
    EXPECT_EQ(decode_utf8(c.bytes, decoded), c.status);
    if (c.status == V) {
      EXPECT_EQ(decoded.code_point, c.code_point);
      EXPECT_EQ(decoded.length, c.length);
    }
  }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  // Every value of the one- to three-byte forms, and the four-byte ones at a stride (with
  // both ends), checked without an assertion per value.
  std::string text;
  std::size_t checked = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 || cp >= 0x10FF00 ? 1 : 97) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text.assign(1, 'x');
    append_utf8(text, cp);
    const std::string_view bytes = std::string_view(text).substr(1);
    Utf8Char decoded;
    if (decode_utf8(bytes, decoded) != Utf8Status::Valid || decoded.code_point != cp ||
        decoded.length != bytes.size() || last_char_length(text) != bytes.size()) {
      FAIL() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
    ++checked;
  }
  EXPECT_GT(checked, 70000u);
}

TEST(Utf8, LastCharacterForBackspace) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"w", 1},
      {"w\xc3\xb6", 2},
      {"\xe4\xbd\xa0", 3},
      {"a\xf0\x9f\x8e\x89", 4},
      {"a\xbd\xa0", 1},          // continuation bytes without their lead go one by one
      {"\xe4\xbd", 1},           // an unfinished character too
      {"\xc3\xb6\xb6", 1},       // a stray continuation after a whole character
      {"x\xff", 1},
  };
  for (const auto& [text, length] : cases) {
    EXPECT_EQ(last_char_length(text), length) << ::testing::PrintToString(text);
  }
}

// Text as a converter sees it, each byte that starts no character one replacement.
std::u32string characters(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    Utf8Char c;
    if (decode_utf8(text, c) == Utf8Status::Valid) {
      out += c.code_point;
      text.remove_prefix(c.length);
    } else {
      out += U'\uFFFD';
      text.remove_prefix(1);
    }
  }
  return out;
}

TEST(Utf8Joiner, PiecesConvertLikeTheWholeAtEverySplit) {
  // Characters of every length, bytes that start none, and a sequence broken off.
  const std::string whole = "dir \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89 \xff \xe4\xbd" "a \x80";
  const std::u32string expected = characters(whole);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    Utf8Joiner joiner;
    std::string first, second;
    joiner.join(std::string_view(whole).substr(0, cut), first);
    joiner.join(std::string_view(whole).substr(cut), second);
    joiner.flush(second);
    EXPECT_EQ(first + second, whole) << "cut at " << cut;
    EXPECT_EQ(characters(first) + characters(second), expected) << "cut at " << cut;
  }
  Utf8Joiner joiner;
  std::u32string byte_by_byte;
  for (char c : whole) {
    std::string piece;
    joiner.join(std::string_view(&c, 1), piece);
    byte_by_byte += characters(piece);
  }
  EXPECT_FALSE(joiner.holding());
  EXPECT_EQ(byte_by_byte, expected);
}

TEST(Utf8Joiner, KeepsOnlyAnUnfinishedLastCharacter) {
  const struct {
    std::string piece;
    std::string out;
    bool holding;
  } cases[] = {
      {"abc", "abc", false},
      {"ab\xc3", "ab", true},
      {"\xe6\x97", "", true},
      {"x\xf0\x9f\x8e", "x", true},
      {"x\xf0\x9f\x8e\x89", "x\xf0\x9f\x8e\x89", false},
      {"a\xff", "a\xff", false},          // never a character: passed on
      {"a\xbd", "a\xbd", false},          // a continuation without its lead likewise
      {"a\xe4" "b", "a\xe4" "b", false},  // broken off by the next byte
  };
  for (const auto& c : cases) {
    Utf8Joiner joiner;
    std::string out;
    joiner.join(c.piece, out);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.piece);
    EXPECT_EQ(joiner.holding(), c.holding) << ::testing::PrintToString(c.piece);
  }
}

}  // namespace
}  // namespace quendrel::platform
