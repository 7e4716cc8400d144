#include "journal/repository.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

// A file system of a few paths: folders, and files with their text.
struct FakeTree {
  std::map<std::string, std::optional<std::string>> entries;  // nullopt: a folder
  int probes = 0;

  GitProbe probe() {
    GitProbe p;
    p.entry = [this](const std::string& path) {
      ++probes;
      const auto it = entries.find(path);
      if (it == entries.end()) return GitProbe::Entry::None;
      return it->second ? GitProbe::Entry::File : GitProbe::Entry::Directory;
    };
    p.read_text = [this](const std::string& path) -> std::optional<std::string> {
      const auto it = entries.find(path);
      if (it == entries.end()) return std::nullopt;
      return it->second;
    };
    return p;
  }
};

TEST(RepositoryFinder, WalksUpToTheRepositoryOfEachKindOfGitEntry) {
  FakeTree tree;
  tree.entries = {
      {"/r/.git", std::nullopt},
      {"/r/vendor/lib/.git", std::nullopt},
      // A linked worktree, named absolutely and relatively.
      {"/wt/.git", "gitdir: /r/.git/worktrees/wt\n"},
      {"/r/.git/worktrees/wt/commondir", "../..\n"},
      {"/w2/.git", "gitdir: ../r/.git/worktrees/w2\r\n"},
      {"/r/.git/worktrees/w2/commondir", "../.."},
      // A submodule: its git folder lives in the parent's, and it is a repository of its own.
      {"/r/sub/.git", "gitdir: ../.git/modules/sub\n"},
      // A worktree of a bare repository.
      {"/bw/.git", "gitdir: /srv/proj.git/worktrees/bw\n"},
      {"/srv/proj.git/worktrees/bw/commondir", "/srv/proj.git\n"},
      // Not a gitdir file: the directory still holds something of git's.
      {"/odd/.git", "garbage\n"},
  };
  RepositoryFinder finder(tree.probe(), PathStyle::Posix);
  const std::pair<const char*, const char*> cases[] = {
      {"/r", "/r"},
      {"/r/src/deep", "/r"},
      {"/r/vendor/lib/x", "/r/vendor/lib"},
      {"/r/vendor", "/r"},
      {"/wt", "/r"},
      {"/wt/src", "/r"},
      {"/w2/a/b", "/r"},
      {"/r/sub/x", "/r/sub"},
      {"/bw/src", "/srv/proj.git"},
      {"/odd/x", "/odd"},
      {"/elsewhere/x", ""},
      {"/", ""},
      {"relative/x", ""},
      {"c:\\r\\x", ""},  // another machine's Windows directory
      {"", ""},
  };
  for (const auto& [dir, repository] : cases) EXPECT_EQ(finder.repository_of(dir), repository) << dir;
}

TEST(RepositoryFinder, WindowsKeysWalkWithBackslashesAndSkipShares) {
  FakeTree tree;
  tree.entries = {
      {"c:\\work\\main\\.git", std::nullopt},
      {"c:\\work\\feat\\.git", "gitdir: C:/Work/Main/.git/worktrees/feat\n"},
      {"c:\\work\\main\\.git\\worktrees\\feat\\commondir", "../..\n"},
      {"\\\\server\\share\\.git", std::nullopt},
  };
  RepositoryFinder finder(tree.probe(), PathStyle::Windows);
  EXPECT_EQ(finder.repository_of("c:\\work\\main\\src"), "c:\\work\\main");
  EXPECT_EQ(finder.repository_of("c:\\work\\feat"), "c:\\work\\main");
  EXPECT_EQ(finder.repository_of("c:\\"), "");
  EXPECT_EQ(finder.repository_of("/home/u/main"), "");  // another machine's POSIX directory
  const int before = tree.probes;
  EXPECT_EQ(finder.repository_of("\\\\server\\share\\x"), "");
  EXPECT_EQ(tree.probes, before);
}

TEST(RepositoryFinder, RemembersEveryDirectoryPassed) {
  FakeTree tree;
  tree.entries = {{"/r/.git", std::nullopt}};
  RepositoryFinder finder(tree.probe(), PathStyle::Posix);
  EXPECT_EQ(finder.repository_of("/r/a/b/c"), "/r");
  EXPECT_EQ(tree.probes, 4);  // c, b, a, r
  EXPECT_EQ(finder.repository_of("/r/a/b/c"), "/r");
  EXPECT_EQ(finder.repository_of("/r/a/d"), "/r");  // d, then a is known
  EXPECT_EQ(tree.probes, 5);
  EXPECT_EQ(finder.repository_of("/x/y"), "");
  EXPECT_EQ(finder.repository_of("/x"), "");
  EXPECT_EQ(tree.probes, 8);  // y, x, /; then x is known
}

// The same walk on the real file system, with a worktree laid out the way git lays it out.
TEST(RepositoryFinder, FindsRepositoriesOnDisk) {
  testing::TempDir dir;
  const auto path = [&](std::initializer_list<const char*> parts) {
    std::string p = dir.path().string();
    for (const char* part : parts) p = platform::join_path(p, part).value;
    return p;
  };
  platform::create_directories(path({"main", ".git", "worktrees", "feat"}));
  platform::create_directories(path({"main", "src"}));
  platform::create_directories(path({"feat", "src"}));
  platform::create_directories(path({"plain"}));
  testing::write_file(path({"feat", ".git"}), "gitdir: " + path({"main", ".git", "worktrees", "feat"}) + "\n");
  testing::write_file(path({"main", ".git", "worktrees", "feat", "commondir"}), "../..\n");

  RepositoryFinder finder;
  const PathStyle native = native_path_style();
  const std::string main_key = directory_key(path({"main"}), native);
  EXPECT_EQ(finder.repository_of(directory_key(path({"main", "src"}), native)), main_key);
  EXPECT_EQ(finder.repository_of(directory_key(path({"feat", "src"}), native)), main_key);
  EXPECT_EQ(finder.repository_of(directory_key(path({"plain"}), native)), "");
}

}  // namespace
}  // namespace quendrel
