/*
 * Tests the module loader against libraries built beside the test executable. It covers name
 * validation, a missing library, a library without the entry, and a SharedLibrary load from a
 * folder whose name lies beyond ASCII.
 */
#include "modules/module_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "locations/locations.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

// Each name is empty or holds a forbidden character; a null argv is harmless because the name is
// rejected before anything else happens.
TEST(RunModule, InvalidNamesNeverReachTheLoader) {
  for (const char* name : {"cmd.exe", "..\\x", "c:x", "a/b", "", "..", "x\\y"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_module(name, 0, nullptr), 1) << name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: invalid module name '" + std::string(name) + "'\n");
  }
}

// Spaces are allowed in names, and the message names the full path built by the same join.
TEST(RunModule, MissingLibraryIsNamedByItsFullPath) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_module("does not exist", 1, nullptr), 1);
  const std::string expected_path =
      platform::join_path(executable_dir().value, std::string("quendrel_does not exist") + platform::MODULE_SUFFIX).value;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: failed to load " + expected_path + "\n");
}

// "noentry" is a library that loads but lacks quendrel_module_main.
TEST(RunModule, LibraryWithoutTheEntryIsReportedAndUnloaded) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_module("noentry", 1, nullptr), 1);
  const std::string path =
      platform::join_path(executable_dir().value, std::string("quendrel_noentry") + platform::MODULE_SUFFIX).value;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: quendrel_module_main not found in " + path + "\n");
}

// A bare file name is refused even though such a library lies beside the executable; only the full
// path loads.
TEST(SharedLibrary, RefusesNamesThatTheSystemWouldSearchFor) {
  platform::SharedLibrary library;
  EXPECT_FALSE(library.load(std::string("quendrel_testmod") + platform::MODULE_SUFFIX));
  EXPECT_FALSE(library.loaded());
  EXPECT_TRUE(library.load(
      platform::join_path(executable_dir().value, std::string("quendrel_testmod") + platform::MODULE_SUFFIX).value));
  EXPECT_NE(library.symbol("quendrel_module_main"), nullptr);
  EXPECT_EQ(library.symbol("no_such_symbol"), nullptr);
}

TEST(SharedLibrary, LoadsFromAFolderBeyondAscii) {
  // A user's profile folder that no single ANSI code page can name.
  testing::TempDir dir;
  // The folder name is given as UTF-8 bytes outside ASCII.
  const std::string folder = dir.file("Jos\xc3\xa9 \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5\xe6\x9c\xac");
  const std::string name = std::string("quendrel_testmod") + platform::MODULE_SUFFIX;
  ASSERT_TRUE(platform::create_directories(folder).ok());
  const std::string copy = platform::join_path(folder, name).value;
  // utf8_path converts the UTF-8 strings for std::filesystem before the copy.
  std::filesystem::copy_file(testing::utf8_path(platform::join_path(executable_dir().value, name).value),
                             testing::utf8_path(copy));
  platform::SharedLibrary library;
  ASSERT_TRUE(library.load(copy));
  EXPECT_NE(library.symbol("quendrel_module_main"), nullptr);
}

}  // namespace
}  // namespace quendrel
