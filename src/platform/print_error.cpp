#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/standard_streams.h"

namespace quendrel::platform {

void print_error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();  // the terminating NUL
    write_text(StandardStream::Error, text);
  }
  va_end(again);
}

}  // namespace quendrel::platform
