#include "platform/clipboard.h"

#include <windows.h>

#include <climits>

#include "platform/win32/handle.h"

namespace quendrel::platform {

namespace {

// Another program holds the clipboard open only for a moment (a clipboard manager reading
// what was just copied): tried again at this pace, for at most this long.
constexpr DWORD RETRY_PAUSE_MS = 20;
constexpr int OPEN_ATTEMPTS = 25;

// The clipboard's owner: a message-only window, never shown. Opened with no owner, the
// clipboard is emptied to no owner and refuses the data that follows on Windows.
UniqueWindow make_owner_window() {
  return UniqueWindow(::CreateWindowExW(/*dwExStyle=*/0, L"STATIC", L"quendrel clipboard", /*dwStyle=*/0,
                                        /*X=*/0, /*Y=*/0, /*nWidth=*/0, /*nHeight=*/0, HWND_MESSAGE,
                                        /*hMenu=*/nullptr, ::GetModuleHandleW(nullptr), /*lpParam=*/nullptr));
}

// The text as UTF-16 with a closing NUL in movable memory; empty on failure.
UniqueGlobalMemory unicode_text_block(std::string_view utf8_text) {
  // Clipboard text longer than an int can describe cannot be converted in one call.
  if (utf8_text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(utf8_text.size());
  // Flags 0: invalid UTF-8 becomes replacement characters instead of failing.
  const int units = ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8_text.data(), length,
                                          /*lpWideCharStr=*/nullptr, /*cchWideChar=*/0);
  if (units <= 0) return {};
  UniqueGlobalMemory block(::GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(units) + 1) * sizeof(WCHAR)));
  if (!block.valid()) return {};
  auto* wide = static_cast<WCHAR*>(::GlobalLock(block.get()));
  if (wide == nullptr) return {};
  ::MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8_text.data(), length, wide, units);
  wide[units] = L'\0';
  ::GlobalUnlock(block.get());
  return block;
}

class OpenClipboard {
 public:
  // Opens the clipboard for `owner`, waiting a little while another program has it open.
  explicit OpenClipboard(HWND owner) {
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
      if (attempt > 0) ::Sleep(RETRY_PAUSE_MS);
      if (::OpenClipboard(owner)) {
        open_ = true;
        return;
      }
    }
  }
  ~OpenClipboard() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

bool set_clipboard_text(std::string_view utf8_text, std::string* problem) {
  const auto fail = [problem](const char* why) {
    if (problem != nullptr) *problem = why;
    return false;
  };
  if (utf8_text.empty()) return false;
  UniqueGlobalMemory block = unicode_text_block(utf8_text);
  if (!block.valid()) return fail("the text could not be converted for it");
  const UniqueWindow owner = make_owner_window();
  const OpenClipboard clipboard(owner.get());
  if (!clipboard.open()) return fail("another program holds it open");
  ::EmptyClipboard();
  if (::SetClipboardData(CF_UNICODETEXT, block.get()) == nullptr) return fail("it refused the text");
  static_cast<void>(block.release());  // the clipboard's now
  return true;
}

}  // namespace quendrel::platform
