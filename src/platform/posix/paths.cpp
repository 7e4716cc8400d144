#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace quendrel::platform {

const char PATH_SEPARATOR = '/';

std::string executable_path() {
#if defined(__APPLE__)
  char buffer[PATH_MAX];
  uint32_t size = sizeof(buffer);
  if (::_NSGetExecutablePath(buffer, &size) != 0) return {};
  char resolved[PATH_MAX];
  if (::realpath(buffer, resolved) == nullptr) return {};
  return resolved;
#else
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  // A full buffer may mean the path was cut: treat it as unknown rather than guess.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return {};
  return std::string(buffer, static_cast<size_t>(n));
#endif
}

std::string current_directory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

PathResult<std::string> join_path(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return {name};
  if (dir.empty()) return {name};
  if (dir.back() == '/') return {dir + name};
  return {dir + '/' + name};
}

PathResult<std::string> parent_path(const std::string& path) {
  // The root ("/" or "//...") stays; strip the last component and the separators before it.
  size_t root_end = 0;
  while (root_end < path.size() && path[root_end] == '/') ++root_end;
  if (root_end == path.size()) return {path};
  size_t last = path.find_last_of('/');
  if (last == std::string::npos || last < root_end) return {path.substr(0, root_end)};
  size_t end = last;
  while (end > root_end && path[end - 1] == '/') --end;
  return {path.substr(0, end)};
}

PathResult<PathStatus> path_status(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {PathStatus::Exists};
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {PathStatus::Missing};
    default:
      return {PathStatus::Error};
  }
}

PathResult<bool> is_regular_file(const std::string& path) {
  struct stat st;
  return {::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)};
}

PathResult<void> create_directories(const std::string& dir) {
  if (dir.empty()) return {};
  // Walk from the root down so that outer levels come first.
  size_t pos = 0;
  while (pos < dir.size() && dir[pos] == '/') ++pos;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    // The umask can only narrow 0700; a level that exists keeps its mode.
    if (next > pos) ::mkdir(dir.substr(0, next).c_str(), 0700);
    pos = next + 1;
  }
  return {};
}

}  // namespace quendrel::platform
