// Where the search screen was opened: the directory, the shell session and this machine's
// host name, and the row filter that each filter mode means there. The directory is keyed as
// journal lines are (directory_key.h), whatever its spelling, and its repository is found by
// the same walk, so that a worktree belongs to its main repository. Built once per run; then
// read-only and thread-safe.
#pragma once

#include <string>

#include "config/config.h"
#include "journal/directory_key.h"
#include "journal/repository.h"
#include "search/row_filter.h"

namespace quendrel {

struct SearchPlace {
  std::string cwd;      // as the shell or the system spells it; empty: not known
  std::string session;  // the shell session's id; empty: not known
  std::string host;     // this machine's host name; empty: not known
};

class FilterScope {
 public:
  FilterScope() = default;
  // `finder` walks this machine's file system; `style` reads a path that could be either
  // (Git Bash's /c/...).
  explicit FilterScope(const SearchPlace& place, RepositoryFinder finder = RepositoryFinder(),
                       PathStyle style = native_path_style());

  // The rows `mode` lists here, failed ones left out when `hide_failed`. A mode without a
  // value here (no directory, session or host known) gives a filter that admits nothing.
  RowFilter row_filter(FilterMode mode, bool hide_failed) const;
  // Whether `mode` has something to filter by here.
  bool knows(FilterMode mode) const;
  // Whether the directory is in no repository, so that the repository mode lists the
  // directory's commands.
  bool outside_repository() const { return repo_key_.empty(); }

  const std::string& directory_key() const { return dir_key_; }
  const std::string& repository_key() const { return repo_key_; }
  const std::string& host() const { return host_; }

 private:
  std::string dir_key_;
  std::string repo_key_;
  std::string session_;
  std::string host_;
};

}  // namespace quendrel
