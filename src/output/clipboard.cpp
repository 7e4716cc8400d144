/*
 * Forwards a non-empty command to the platform clipboard; an empty one returns false without
 * touching the clipboard or `problem`.
 */
#include "output/clipboard.h"

#include "platform/clipboard.h"

namespace quendrel {

bool copy_to_clipboard(std::string_view command, std::string* problem) {
  if (command.empty()) return false;
  return platform::set_clipboard_text(command, problem);
}

}  // namespace quendrel
