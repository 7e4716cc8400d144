/*
 * Steps a filter mode through a fixed cycle; Host, and any value the switch does not name, goes
 * back to All.
 */
#include "picker/list_filter.h"

namespace quendrel {

FilterMode next_filter_mode(FilterMode mode) {
  switch (mode) {
    case FilterMode::All:
      return FilterMode::Directory;
    case FilterMode::Directory:
      return FilterMode::Repository;
    case FilterMode::Repository:
      return FilterMode::Session;
    case FilterMode::Session:
      return FilterMode::Host;
    case FilterMode::Host:
      break;
  }
  return FilterMode::All;
}

}  // namespace quendrel
