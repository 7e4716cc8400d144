// Read-only data carried inside the program's own executable, looked up by integer id.
// On Windows these are RCDATA resources of the executable module; elsewhere the build
// compiles the same bytes into the binary. Thread-safe: lookups only read.
#pragma once

#include <string_view>

namespace quendrel::platform {

// The bytes of the embedded resource `id`, valid for the life of the process (the memory
// belongs to the loaded image). An empty view when there is no such resource, it cannot be
// loaded, or it is empty. The bytes carry no terminating NUL.
std::string_view embedded_resource(int id);

}  // namespace quendrel::platform
