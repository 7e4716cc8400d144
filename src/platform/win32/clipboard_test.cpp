#include "platform/clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quendrel::platform {
namespace {

std::optional<std::wstring> clipboard_unicode_text() {
  if (!::OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::wstring> text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = std::wstring(wide);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST(Win32Clipboard, TextArrivesAsTheSameCharactersInUtf16) {
  const struct {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"git status", L"git status"},
      {"echo caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", L"echo caf\u00e9 \u65e5\u672c \U0001F600"},
      {"bad \xff byte", L"bad \uFFFD byte"},  // invalid UTF-8 is replaced, not refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    ASSERT_TRUE(set_clipboard_text(c.utf8));
    EXPECT_EQ(clipboard_unicode_text(), c.utf16);
  }
}

TEST(Win32Clipboard, EmptyTextIsRefused) { EXPECT_FALSE(set_clipboard_text("")); }

}  // namespace
}  // namespace quendrel::platform
