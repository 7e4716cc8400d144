#include "platform/arguments.h"

#include "platform/win32/wide_text.h"

namespace quendrel::platform {

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  strings_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) strings_.push_back(utf8_text(argv[i]));
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

}  // namespace quendrel::platform
