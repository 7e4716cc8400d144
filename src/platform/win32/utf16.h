// UTF-8 text as the UTF-16 the console's wide functions take. Thread-safe.
#pragma once

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace quendrel::platform {

// Bytes that are not UTF-8 become U+FFFD rather than failing the whole text.
inline std::wstring utf8_to_utf16(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8.data(), length, wide.data(), units);
  return wide;
}

}  // namespace quendrel::platform
