#include "platform/clipboard.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace quendrel::platform {
namespace {

using quendrel::testing::read_file;
using quendrel::testing::ScopedEnv;
using quendrel::testing::TempDir;
using quendrel::testing::write_file;

// A stand-in clipboard tool: records its arguments and its standard input in the directory,
// then runs `tail` (for example "exit 1").
void install_tool(const TempDir& dir, const std::string& name, const std::string& tail = "") {
  const std::string log = dir.file(name);
  write_file(dir.file(name),
             "#!/bin/sh\n"
             "printf '%s|' \"$@\" > '" + log + ".args'\n"
             "/bin/cat > '" + log + ".text'\n" + tail + "\n");
  ::chmod(dir.file(name).c_str(), 0755);
}

TEST(PosixClipboard, HandsTheTextToTheFirstToolWithItsFixedArguments) {
  TempDir dir;
  install_tool(dir, "xclip");
  install_tool(dir, "xsel");
  ScopedEnv path("PATH", dir.path().string());

  const std::string text = "echo 'caf\xc3\xa9' \"$HOME\" ; rm -rf /tmp/x\n";
  EXPECT_TRUE(set_clipboard_text(text));
  EXPECT_EQ(read_file(dir.file("xclip.text")), text);
  EXPECT_EQ(read_file(dir.file("xclip.args")), "-selection|clipboard|");
  EXPECT_FALSE(std::filesystem::exists(dir.file("xsel.text")));
}

TEST(PosixClipboard, FailingToolGivesWayToTheNext) {
  TempDir dir;
  install_tool(dir, "wl-copy", "exit 1");
  install_tool(dir, "xsel");
  ScopedEnv path("PATH", dir.path().string());

  EXPECT_TRUE(set_clipboard_text("ls"));
  EXPECT_EQ(read_file(dir.file("wl-copy.text")), "ls");
  EXPECT_EQ(read_file(dir.file("xsel.text")), "ls");
  EXPECT_EQ(read_file(dir.file("xsel.args")), "--clipboard|--input|");
}

TEST(PosixClipboard, NoUsableToolMeansFailure) {
  TempDir dir;
  const std::string relative =
      std::filesystem::relative(dir.path(), std::filesystem::current_path()).string();
  install_tool(dir, "pbcopy");
  write_file(dir.file("xclip"), "#!/bin/sh\nexit 0\n");  // not executable
  ::chmod(dir.file("xclip").c_str(), 0644);

  {
    ScopedEnv path("PATH", (dir.path() / "missing").string());
    EXPECT_FALSE(set_clipboard_text("ls"));
  }
  {
    // Relative entries are never searched, even when they lead to a tool.
    ScopedEnv path("PATH", relative + "::.");
    EXPECT_FALSE(set_clipboard_text("ls"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("pbcopy.text")));
}

TEST(PosixClipboard, ToolThatReadsNothingCannotKillOrHangUs) {
  TempDir dir;
  // Exits at once without reading: writing a megabyte to it raises SIGPIPE, which must not
  // end the program.
  write_file(dir.file("wl-copy"), "#!/bin/sh\nexit 0\n");
  ::chmod(dir.file("wl-copy").c_str(), 0755);
  // Neither reads nor exits: given up at the deadline.
  write_file(dir.file("xclip"), "#!/bin/sh\nexec /bin/sleep 30\n");
  ::chmod(dir.file("xclip").c_str(), 0755);
  ScopedEnv path("PATH", dir.path().string());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(set_clipboard_text(std::string(1 << 20, 'x')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quendrel::platform
