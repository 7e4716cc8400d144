#include "journal/directory_key.h"

#include <gtest/gtest.h>

namespace quendrel {
namespace {

constexpr PathStyle WIN = PathStyle::Windows;
constexpr PathStyle POSIX = PathStyle::Posix;

struct KeyCase {
  const char* path;
  PathStyle ambiguous_as;
  const char* key;
};

// Spellings of one place give one key, read the same on every machine.
TEST(DirectoryKey, SpellingsOfOnePlaceShareAKey) {
  const KeyCase cases[] = {
      // Windows: drive letters, separators and case do not matter.
      {"C:\\Work\\App", POSIX, "c:\\work\\app"},
      {"c:\\work\\app\\", POSIX, "c:\\work\\app"},
      {"C:/Work/App", POSIX, "c:\\work\\app"},
      {"C:\\Work\\\\App\\.\\", POSIX, "c:\\work\\app"},
      {"C:\\Work\\Other\\..\\App", POSIX, "c:\\work\\app"},
      {"C:\\..\\..\\Work\\App", POSIX, "c:\\work\\app"},
      {"C:\\", POSIX, "c:\\"},
      {"C:", POSIX, "c:\\"},
      {"c:\\..", POSIX, "c:\\"},
      {"Microsoft.PowerShell.Core\\FileSystem::C:\\Work\\App", POSIX, "c:\\work\\app"},
      {"FileSystem::C:\\Work\\App\\", POSIX, "c:\\work\\app"},
      {"\\\\?\\C:\\Work\\App", POSIX, "c:\\work\\app"},
      {"\\\\.\\C:\\Work\\App", POSIX, "c:\\work\\app"},
      {"/cygdrive/c/Work/App", POSIX, "c:\\work\\app"},
      {"/cygdrive/c", POSIX, "c:\\"},
      {"/c/Work/App", WIN, "c:\\work\\app"},
      {"/c", WIN, "c:\\"},
      // UNC: server and share are the root, which ".." does not leave.
      {"\\\\Server\\Share\\Dir", POSIX, "\\\\server\\share\\dir"},
      {"\\\\server\\share\\", POSIX, "\\\\server\\share"},
      {"\\\\server\\share\\a\\..\\..", POSIX, "\\\\server\\share"},
      {"\\\\?\\UNC\\Server\\Share\\Dir", POSIX, "\\\\server\\share\\dir"},
      {"Microsoft.PowerShell.Core\\FileSystem::\\\\Server\\Share\\Dir", POSIX, "\\\\server\\share\\dir"},
      {"//server/share/dir", WIN, "\\\\server\\share\\dir"},
      // Letters beyond ASCII fold as Windows compares them; other bytes are kept.
      {"C:\\\xC3\x9C" "ber\\\xD0\x9F\xD0\xA0\xCE\xA3\xC5\x81", POSIX,
       "c:\\\xC3\xBC" "ber\\\xD0\xBF\xD1\x80\xCF\x83\xC5\x82"},
      {"C:\\caf\xE9\\x", POSIX, "c:\\caf\xE9\\x"},
      // POSIX: case-sensitive, only the spelling of separators and dots is normalised.
      {"/home/u/App", POSIX, "/home/u/App"},
      {"/home/u/App/", POSIX, "/home/u/App"},
      {"/home//u/./App/", POSIX, "/home/u/App"},
      {"/home/u/x/../App", POSIX, "/home/u/App"},
      {"/../home", POSIX, "/home"},
      {"/", POSIX, "/"},
      {"//", POSIX, "/"},
      {"//home/u", POSIX, "/home/u"},
      {"/c/Work", POSIX, "/c/Work"},
      {"/mnt/c/Work", WIN, "/mnt/c/Work"},
      {"/home/u/a\\b", POSIX, "/home/u/a\\b"},
      {"/cygdrive", POSIX, "/cygdrive"},
      {"/cyg/c", WIN, "/cyg/c"},
      {"/home/FileSystem::x", POSIX, "/home/FileSystem::x"},
      // A relative path names no place.
      {"relative/./x/../y/", POSIX, ""},
      {"../x", POSIX, ""},
      {"FileSystem::x", POSIX, ""},
      {"~/src", POSIX, ""},
      {"", POSIX, ""},
      // What looks like a provider but is not PowerShell's stays part of the path.
      {"/x/FileSystem::/y", POSIX, "/x/FileSystem::/y"},
      {"C:\\FileSystem::\\y", POSIX, "c:\\filesystem::\\y"},
      {"/x/FileSystem::~cygdrive/", WIN, "x:\\filesystem::~cygdrive"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(directory_key(c.path, c.ambiguous_as), c.key)
        << c.path << (c.ambiguous_as == WIN ? " (ambiguous as Windows)" : "");
  }
}

TEST(DirectoryKey, DifferentPlacesKeepDifferentKeys) {
  const std::pair<const char*, const char*> different[] = {
      {"/home/u/App", "/home/u/app"},
      {"C:\\Work\\App", "D:\\Work\\App"},
      {"C:\\Work\\App", "C:\\Work\\App2"},
      {"\\\\server\\share\\a", "\\\\server\\other\\a"},
      {"/c/work", "C:\\work"},  // on POSIX /c is a directory
  };
  for (const auto& [a, b] : different) {
    EXPECT_NE(directory_key(a, POSIX), directory_key(b, POSIX)) << a << " vs " << b;
  }
}

TEST(DirectoryKey, ParentsAndChildrenStayKeys) {
  const std::pair<const char*, const char*> parents[] = {
      {"c:\\work\\app", "c:\\work"}, {"c:\\work", "c:\\"}, {"c:\\", ""},
      {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"}, {"\\\\server\\share\\a", "\\\\server\\share"},
      {"\\\\server\\share", ""}, {"/home/u", "/home"}, {"/home", "/"}, {"/", ""},
      {"/home/a\\b", "/home"}, {"relative", ""},
  };
  for (const auto& [key, parent] : parents) EXPECT_EQ(parent_directory_key(key), parent) << key;
  EXPECT_EQ(child_directory_key("c:\\", ".git"), "c:\\.git");
  EXPECT_EQ(child_directory_key("c:\\work", ".git"), "c:\\work\\.git");
  EXPECT_EQ(child_directory_key("/", ".git"), "/.git");
  EXPECT_EQ(child_directory_key("/home/a\\b", ".git"), "/home/a\\b/.git");
}

}  // namespace
}  // namespace quendrel
