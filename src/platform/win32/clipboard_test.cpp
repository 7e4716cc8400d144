#include "platform/clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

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

// Another program that has the clipboard open: on a thread of its own with its own window,
// until `release` is set.
class ClipboardHolder {
 public:
  explicit ClipboardHolder(HANDLE release) {
    thread_ = std::thread([this, release] {
      HWND window = ::CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
      opened_ = ::OpenClipboard(window) != 0;
      ::SetEvent(ready_);
      ::WaitForSingleObject(release, INFINITE);
      if (opened_) ::CloseClipboard();
      ::DestroyWindow(window);
    });
    ::WaitForSingleObject(ready_, INFINITE);
  }
  ~ClipboardHolder() {
    thread_.join();
    ::CloseHandle(ready_);
  }
  bool opened() const { return opened_; }

 private:
  HANDLE ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool opened_ = false;
  std::thread thread_;
};

TEST(Win32Clipboard, WaitsOutAShortHoldAndTellsALongOne) {
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    ClipboardHolder holder(release);
    ASSERT_TRUE(holder.opened());
    std::thread let_go([release] {
      ::Sleep(60);
      ::SetEvent(release);
    });
    std::string problem;
    EXPECT_TRUE(set_clipboard_text("git status", &problem));
    let_go.join();
    EXPECT_EQ(problem, "");
    EXPECT_EQ(clipboard_unicode_text(), L"git status");
  }
  ::ResetEvent(release);
  {
    ClipboardHolder holder(release);
    ASSERT_TRUE(holder.opened());
    std::string problem;
    EXPECT_FALSE(set_clipboard_text("make", &problem));
    EXPECT_EQ(problem, "another program holds it open");
    ::SetEvent(release);
  }
  EXPECT_EQ(clipboard_unicode_text(), L"git status");
  ::CloseHandle(release);
}

}  // namespace
}  // namespace quendrel::platform
