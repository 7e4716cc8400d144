// Who and where this process is: the machine's name as journal lines record it, and the
// process id that goes into a session id. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace quendrel::platform {

// This machine's host name in UTF-8 (POSIX: gethostname; Windows: the DNS host name through
// GetComputerNameExW), or "" when the system cannot give one.
std::string machine_name();

// The id of the running process.
std::uint32_t current_process_id();

}  // namespace quendrel::platform
