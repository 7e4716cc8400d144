/*
 * Checks base64_encode against fixed input/output pairs, and checks the output length and the
 * absence of line breaks for inputs of 0 to 64 bytes.
 */
#include "output/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

TEST(Base64, EncodesByTheStandardAlphabetWithPadding) {
  // Inputs of one and two bytes show the padding: "f" gives two characters plus "==", and "fo"
  // gives three plus "=".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0", 1), "AA=="},
      {"\xfb\xff", "+/8="},                      // the last two alphabet letters
      {"\xff\xff\xff", "////"},
      {"caf\xc3\xa9", "Y2Fmw6k="},               // UTF-8 bytes as they are
      {"\xe6\x97\xa5\xe6\x9c\xac", "5pel5pys"},  // two three-byte characters
  };
  for (const auto& [bytes, encoded] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(base64_encode(bytes), encoded);
  }
}

TEST(Base64, LengthIsFourPerStartedGroupOfThree) {
  for (std::size_t n = 0; n <= 64; ++n) {
    const std::string encoded = base64_encode(std::string(n, 'x'));
    // (n + 2) / 3 * 4 is 4 * ceil(n / 3): for n = 4, 6 / 3 * 4 = 8.
    EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace quendrel
