// Path expansion of "~", "%NAME%" and "$NAME" over any text, with a few variables set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "locations/expand_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool env_ready = [] {
    // Values that themselves look like references must come out untouched.
#ifdef _WIN32
    _putenv_s("QFUZZ", "$QFUZZ%QFUZZ%~");
#else
    setenv("QFUZZ", "$QFUZZ%QFUZZ%~", 1);
#endif
    return true;
  }();
  (void)env_ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string out;
  quendrel::expand_path(input, out);
  return 0;
}
