#include "platform/user_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quendrel::platform {

const UserDataConvention USER_DATA_CONVENTION = UserDataConvention::Xdg;

bool append_to_file(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  // O_APPEND makes each write land whole at the end, even with other appenders.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace quendrel::platform
