#include "platform/user_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/fd.h"

namespace quendrel::platform {

const UserDataConvention USER_DATA_CONVENTION = UserDataConvention::Xdg;

bool append_to_file(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  // O_APPEND makes each write land whole at the end, even with other appenders.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

NewFileResult write_new_file(const std::string& path, const std::string& bytes) {
  if (path.empty()) return NewFileResult::Failed;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? NewFileResult::AlreadyExists : NewFileResult::Failed;
  bool ok = write_all(fd, bytes);
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok ? NewFileResult::Written : NewFileResult::Failed;
}

}  // namespace quendrel::platform
