#include "platform/machine.h"

#include <limits.h>
#include <unistd.h>

namespace quendrel::platform {

std::string machine_name() {
  // HOST_NAME_MAX is 64 on Linux; POSIX allows 255, and a cut name is not NUL-terminated.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return std::string(name);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace quendrel::platform
