#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace quendrel::platform {
namespace {

TEST(Environment, ValuesBeyondAsciiComeBackAsSet) {
  // Latin, Cyrillic and Japanese together: no ANSI code page holds all three.
  const std::string value = "C:\\Users\\Jos\xc3\xa9 M\xc3\xbcller \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5\xe6\x9c\xac";
  set_env("QTEST_PROFILE", value);
  EXPECT_EQ(get_env("QTEST_PROFILE"), value);
  const std::string long_value(3000, 'x');  // past any first guess at the size
  set_env("QTEST_LONG", long_value + "\xc3\xa9");
  EXPECT_EQ(get_env("QTEST_LONG"), long_value + "\xc3\xa9");
#ifdef _WIN32
  EXPECT_EQ(get_env("qtest_profile"), value) << "Windows matches names without regard to case";
#endif
  unset_env("QTEST_PROFILE");
  unset_env("QTEST_LONG");
  EXPECT_EQ(get_env("QTEST_PROFILE"), std::nullopt);
  EXPECT_EQ(get_env("QTEST_LONG"), std::nullopt);
}

}  // namespace
}  // namespace quendrel::platform
