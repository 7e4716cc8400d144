#include "modules/module_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/dispatch.h"
#include "app/locations.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Runs the program's dispatch for `args` (after the program name) up to the module call.
int run_as_program(std::vector<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("quendrel")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  const Dispatch d = classify_command_line(static_cast<int>(argv.size()) - 1, argv.data());
  EXPECT_EQ(d.kind, Dispatch::Kind::Module);
  return run_module(d.module_name, d.module_argc, argv.data() + d.module_argv_offset);
}

TEST(RunModule, InvalidNamesNeverReachTheLoader) {
  for (const char* name : {"cmd.exe", "..\\x", "c:x", "a/b", "", "..", "x\\y"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_module(name, 0, nullptr), 1) << name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: invalid module name '" + std::string(name) + "'\n");
  }
}

TEST(RunModule, ModuleSeesItsArgumentsAndItsResultIsTheStatus) {
  TempDir dir;
  const std::string out = dir.file("argv.txt");
  ScopedEnv out_env("QUENDREL_TESTMOD_OUT", out);
  ScopedEnv exit_env("QUENDREL_TESTMOD_EXIT", "37");
  EXPECT_EQ(run_as_program({"--run", "quendrel_testmod_alias_is_not_needed"}), 1);  // no such library

  // The test module is built as quendrel_testmod: its module name is "testmod".
  EXPECT_EQ(run_as_program({"--run", "testmod", "x", "y z"}), 37);
  EXPECT_EQ(testing::read_file(out), "argc=3\ntestmod\nx\ny z\n(null)\n");

  ScopedEnv exit_zero("QUENDREL_TESTMOD_EXIT", "0");
  EXPECT_EQ(run_as_program({"--run", "testmod"}), 0);
  EXPECT_EQ(testing::read_file(out), "argc=1\ntestmod\n(null)\n");
}

TEST(RunModule, MissingLibraryIsNamedByItsFullPath) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_module("does not exist", 1, nullptr), 1);
  const std::string expected_path =
      platform::join_path(executable_dir(), std::string("quendrel_does not exist") + platform::MODULE_SUFFIX);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: failed to load " + expected_path + "\n");
}

TEST(RunModule, LibraryWithoutTheEntryIsReportedAndUnloaded) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_module("noentry", 1, nullptr), 1);
  const std::string path = platform::join_path(executable_dir(), std::string("quendrel_noentry") + platform::MODULE_SUFFIX);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quendrel: quendrel_module_main not found in " + path + "\n");
}

TEST(SharedLibrary, RefusesNamesThatTheSystemWouldSearchFor) {
  platform::SharedLibrary library;
  EXPECT_FALSE(library.load(std::string("quendrel_testmod") + platform::MODULE_SUFFIX));
  EXPECT_FALSE(library.loaded());
  EXPECT_TRUE(library.load(platform::join_path(executable_dir(), std::string("quendrel_testmod") + platform::MODULE_SUFFIX)));
  EXPECT_NE(library.symbol("quendrel_module_main"), nullptr);
  EXPECT_EQ(library.symbol("no_such_symbol"), nullptr);
}

}  // namespace
}  // namespace quendrel
