/*
 * Checks expand_path through a helper that turns failure into "<failed>". ScopedEnv sets or unsets
 * variables for the length of each test.
 */
#include "locations/expand_path.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;

std::string expanded(const std::string& input, bool* ok = nullptr) {
  // Starting from "stale" shows that expand_path clears `out`: an empty input must give "", not
  // "stale".
  std::string out = "stale";
  bool result = expand_path(input, out);
  if (ok != nullptr) *ok = result;
  return result ? out : "<failed>";
}

TEST(ExpandPath, ReferencesAndOrdinaryBytes) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv x1("_X1", "val");
  ScopedEnv odd("QTEST_ODD", "50%$HOME%");
  ScopedEnv unset("QTEST_UNSET", std::nullopt);
  struct Case {
    const char* input;
    const char* output;
  };
  // "~name" gives "/home/uname" because only the '~' is replaced. The QTEST_ODD cases show a
  // value's '%' and '$' staying literal.
  const Case cases[] = {
      {"", ""},
      {"plain\\path.txt", "plain\\path.txt"},
      {"~", "/home/u"},
      {"~/h.txt", "/home/u/h.txt"},
      {"~name", "/home/uname"},
      {"a~b", "a~b"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"cost $", "cost $"},
      {"$_X1.log", "val.log"},
      {"%_X1%\\h", "val\\h"},
      {"${_X1}", "${_X1}"},
      {"%QTEST_ODD%", "50%$HOME%"},
      {"$QTEST_ODD/x", "50%$HOME%/x"},
      {"%_X1", "%_X1"},
      {"%QTEST_UNSET%", "<failed>"},
      {"$QTEST_UNSET", "<failed>"},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded(c.input), c.output) << c.input;
}

TEST(ExpandPath, HomeFallsBackToUserProfile) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", "C:\\Users\\u");
  EXPECT_EQ(expanded("~\\history.txt"), "C:\\Users\\u\\history.txt");
  // Unsetting USERPROFILE as well makes a leading '~' fail, while input without '~' still expands.
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(expanded("~\\history.txt"), "<failed>");
  EXPECT_EQ(expanded("no tilde"), "no tilde");
}

TEST(ExpandPath, VariableNamesMayStartWithADigit) {
  ScopedEnv v("9LIVES", "cat");
  // A name may begin with a digit, since every name byte is accepted in any position.
  EXPECT_EQ(expanded("$9LIVES"), "cat");
}

}  // namespace
}  // namespace quendrel
