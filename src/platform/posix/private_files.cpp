#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"
#include "platform/posix/fd.h"

namespace quendrel::platform {

namespace {

constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
constexpr mode_t PRIVATE_FILE_MODE = 0600;

}  // namespace

void create_private_parent_directories(const std::string& path) {
  const std::string dir = parent_path(path);
  if (dir.empty()) return;
  // Outermost first; a level that exists fails with EEXIST and keeps its mode. The umask can
  // only narrow 0700.
  size_t pos = 0;
  while (pos < dir.size() && dir[pos] == '/') ++pos;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    if (next > pos) ::mkdir(dir.substr(0, next).c_str(), PRIVATE_FOLDER_MODE);
    pos = next + 1;
  }
}

bool create_private_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // O_EXCL: an existing file, or a symbolic link even to nowhere, is never opened or changed.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, PRIVATE_FILE_MODE));
  // Something already there (a file in a folder we may not add to counts too): left as it is.
  if (!fd.valid()) return errno == EEXIST || path_status(path) == PathStatus::Exists;
  // The umask applies to open's mode; one that takes the owner's bits would leave a database
  // its owner cannot write.
  ::fchmod(fd.get(), PRIVATE_FILE_MODE);
  return true;
}

// SQLite's unix layer makes "-wal" and "-shm" with the database file's mode and sets it with
// fchmod on a new empty file, so the umask cannot widen them.
void protect_wal_companions(const std::string& /*db_path*/) {}

}  // namespace quendrel::platform
