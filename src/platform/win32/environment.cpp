#include "platform/environment.h"

#include <windows.h>

#include <stdlib.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace quendrel::platform {

// The process environment block in UTF-16, not the C runtime's copy in the ANSI code page,
// which has no form for most of a user's letters. Windows matches names without regard to
// case. A value with a lone surrogate is text for the user: it gets U+FFFD.
std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = wide_text(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: n is the size needed, its terminating NUL included.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    value.resize(n);
    return utf8_text(value);
  }
}

// Through the C runtime, which sets the process environment too (that is what children get)
// and keeps its own copies current for any code that still reads them.
void set_env(const std::string& name, const std::string& value) {
  ::_wputenv_s(wide_text(name).c_str(), wide_text(value).c_str());
}

void unset_env(const std::string& name) { ::_wputenv_s(wide_text(name).c_str(), L""); }

}  // namespace quendrel::platform
