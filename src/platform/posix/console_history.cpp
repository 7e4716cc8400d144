#include "platform/console_history.h"

namespace quendrel::platform {

// A POSIX terminal keeps no command history: the shell's own history is its business.
std::optional<std::u16string> read_console_history(std::uint32_t, std::string& error) {
  error = "no console command history on this platform";
  return std::nullopt;
}

}  // namespace quendrel::platform
