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

constexpr mode_t PRIVATE_FILE_MODE = 0600;

}  // namespace

bool create_private_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // O_EXCL: an existing file, or a symbolic link even to nowhere, is never opened or changed.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, PRIVATE_FILE_MODE));
  // Something already there (a file in a folder we may not add to counts too): left as it is.
  if (!fd.valid()) return errno == EEXIST || path_status(path).value == PathStatus::Exists;
  // The umask applies to open's mode; one that takes the owner's bits would leave a database
  // its owner cannot write.
  ::fchmod(fd.get(), PRIVATE_FILE_MODE);
  return true;
}

// SQLite's unix layer makes "-wal" and "-shm" with the database file's mode and sets it with
// fchmod on a new empty file, so the umask cannot widen them.
void protect_wal_companions(const std::string& /*db_path*/) {}

}  // namespace quendrel::platform
