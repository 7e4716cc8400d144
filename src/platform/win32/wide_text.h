// UTF-8 <-> the wide strings of the Windows API, by the rules of platform/utf16.h. Internal
// to the Windows platform files. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace quendrel::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wchar_t is UTF-16");

inline bool to_wide(std::string_view utf8, std::wstring& out, IllFormed ill_formed = IllFormed::Fail) {
  std::u16string converted;
  const bool ok = utf8_to_utf16(utf8, converted, ill_formed);
  out.assign(converted.begin(), converted.end());
  return ok;
}

inline bool to_utf8(std::wstring_view wide, std::string& out, IllFormed ill_formed = IllFormed::Fail) {
  const std::u16string units(wide.begin(), wide.end());
  return utf16_to_utf8(units, out, ill_formed);
}

// Text for people (messages, the console): ill-formed parts become U+FFFD.
inline std::wstring wide_text(std::string_view utf8) {
  std::wstring out;
  to_wide(utf8, out, IllFormed::Replace);
  return out;
}

inline std::string utf8_text(std::wstring_view wide) {
  std::string out;
  to_utf8(wide, out, IllFormed::Replace);
  return out;
}

}  // namespace quendrel::platform
