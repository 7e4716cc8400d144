// The repository a directory belongs to, found by walking up to ".git" without running git:
// a ".git" folder makes its directory the repository; a ".git" file ("gitdir: PATH") belongs
// to a linked worktree, whose repository is the main one (found through the "commondir" file
// of its git folder), or to a submodule or a separate git folder, whose repository is the
// directory itself. The repository is named by its directory's key (directory_key.h).
// Only directories in this machine's path style are looked at, and never UNC paths on Windows
// (a share that does not answer would stall the pass). A finder caches what it found; one
// is used by one thread, for one pass.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "journal/directory_key.h"

namespace quendrel {

// What the walk asks of the file system.
struct GitProbe {
  enum class Entry { None, Directory, File };
  std::function<Entry(const std::string& path)> entry;
  // The text of a small file; nothing when it cannot be read or is larger than a few KiB.
  std::function<std::optional<std::string>(const std::string& path)> read_text;
};

// The probe on the real file system.
GitProbe file_system_probe();

class RepositoryFinder {
 public:
  explicit RepositoryFinder(GitProbe probe = file_system_probe(), PathStyle native = native_path_style());

  // The key of the repository that holds the directory whose key is `dir_key`; "" when it is
  // in none, or is not a directory of this machine's style.
  std::string repository_of(const std::string& dir_key);

 private:
  std::string repository_at(const std::string& dir_key, GitProbe::Entry git);
  std::string key_of(const std::string& base_key, std::string path) const;

  GitProbe probe_;
  PathStyle native_;
  std::unordered_map<std::string, std::string> cache_;  // directory key -> repository key
};

}  // namespace quendrel
