#include "platform/process_directory.h"

#include <limits.h>
#include <unistd.h>

#include <string>

namespace quendrel::platform {

std::optional<std::string> process_current_directory(std::uint32_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A full buffer may be a cut path: not one to record.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  // Linux marks a directory removed meanwhile; it is no place to record.
  if (target.ends_with(" (deleted)")) return std::nullopt;
  return target;
}

}  // namespace quendrel::platform
