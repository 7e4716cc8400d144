/*
 * Turns the place the screen was opened in into keys once, in the constructor, and then maps each
 * filter mode to a row filter over those fixed keys.
 */
#include "search/filter_scope.h"

#include <utility>

namespace quendrel {

FilterScope::FilterScope(const SearchPlace& place, RepositoryFinder finder, PathStyle style)
    : dir_key_(quendrel::directory_key(place.cwd, style)), session_(place.session), host_(place.host) {
  // Without a directory key no repository walk runs, so repo_key_ stays empty and
  // outside_repository() holds.
  if (!dir_key_.empty()) repo_key_ = finder.repository_of(dir_key_);
}

RowFilter FilterScope::row_filter(FilterMode mode, bool hide_failed) const {
  using Field = RowFilter::Field;
  switch (mode) {
    case FilterMode::All:
      return {Field::None, "", hide_failed};
    case FilterMode::Directory:
      return {Field::Directory, dir_key_, hide_failed};
    case FilterMode::Repository:
      // Outside any repository this mode filters by the directory's own key. For example, /tmp
      // gives a Directory filter.
      if (outside_repository()) return {Field::Directory, dir_key_, hide_failed};
      return {Field::Repository, repo_key_, hide_failed};
    case FilterMode::Session:
      return {Field::Session, session_, hide_failed};
    case FilterMode::Host:
      return {Field::Host, host_, hide_failed};
  }
  // Reached only for a mode value that matches none of the cases above.
  return {Field::None, "", hide_failed};
}

bool FilterScope::knows(FilterMode mode) const {
  switch (mode) {
    case FilterMode::All:
      return true;
    case FilterMode::Directory:
    case FilterMode::Repository:
      // Repository needs only the directory, since it falls back to the directory when no
      // repository is found.
      return !dir_key_.empty();
    case FilterMode::Session:
      return !session_.empty();
    case FilterMode::Host:
      return !host_.empty();
  }
  return false;
}

}  // namespace quendrel
