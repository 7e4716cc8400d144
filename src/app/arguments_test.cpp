// The program's command line as a child receives it: every argument reaches a module byte
// for byte, whatever the system's code page (on Windows the program takes its command line in
// UTF-16 and converts it once; the recorder starts the search this way with the typed line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locations/locations.h"
#include "platform/console_child.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

TEST(ProgramArguments, ReachAModuleAsTyped) {
#ifdef _WIN32
  const std::string program = platform::join_path(executable_dir().value, "quendrel.exe").value;
#else
  const std::string program = platform::join_path(executable_dir().value, "quendrel").value;
#endif
  testing::TempDir dir;
  const std::string out = dir.file("argv.txt");
  testing::ScopedEnv out_env("QUENDREL_TESTMOD_OUT", out);
  testing::ScopedEnv exit_env("QUENDREL_TESTMOD_EXIT", "0");
  const std::vector<std::string> typed = {
      "Jos\xc3\xa9 M\xc3\xbcller",                       // Latin-1 letters
      "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5\xe6\x9c\xac",  // Cyrillic and Japanese together
      "echo \"quoted\" \"\"doubled\"\" %PATH%",          // quotes and a variable left alone
      "C:\\dir\\ \\\"",                                  // backslashes before a quote and the end
      "\xf0\x9f\x8e\x89",                                // beyond the BMP: a surrogate pair
  };
  std::vector<std::string> arguments = {"--run", "testmod"};
  arguments.insert(arguments.end(), typed.begin(), typed.end());
  std::string error;
  const auto ran = platform::run_console_child(program, arguments, error);
  ASSERT_TRUE(ran) << error;
  EXPECT_EQ(ran->exit_code, 0) << ran->errors;
  std::string expected = "argc=6\ntestmod\n";
  for (const std::string& a : typed) expected += a + "\n";
  EXPECT_EQ(testing::read_file(out), expected + "(null)\n");
}

}  // namespace
}  // namespace quendrel
