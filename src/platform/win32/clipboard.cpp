#include "platform/clipboard.h"

#include <windows.h>

#include <climits>

namespace quendrel::platform {

bool set_clipboard_text(std::string_view utf8_text) {
  if (utf8_text.empty()) return false;
  // Clipboard text longer than an int can describe cannot be converted in one call.
  if (utf8_text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(utf8_text.size());

  // Flags 0: invalid UTF-8 becomes replacement characters instead of failing.
  const int units = ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8_text.data(), length,
                                          /*lpWideCharStr=*/nullptr, /*cchWideChar=*/0);
  if (units <= 0) return false;

  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(units) + 1) * sizeof(WCHAR));
  if (block == nullptr) return false;
  auto* wide = static_cast<WCHAR*>(::GlobalLock(block));
  if (wide == nullptr) {
    ::GlobalFree(block);
    return false;
  }
  ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8_text.data(), length, wide, units);
  wide[units] = L'\0';
  ::GlobalUnlock(block);

  if (!::OpenClipboard(/*hWndNewOwner=*/nullptr)) {
    ::GlobalFree(block);
    return false;
  }
  ::EmptyClipboard();
  if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    ::CloseClipboard();
    ::GlobalFree(block);
    return false;
  }
  // The block belongs to the clipboard now.
  ::CloseClipboard();
  return true;
}

}  // namespace quendrel::platform
