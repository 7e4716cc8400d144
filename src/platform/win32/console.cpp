#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console_keys.h"
#include "platform/win32/console_mode.h"
#include "platform/win32/key_record.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/handle.h"

namespace quendrel::platform {
namespace {

UniqueWin32Handle open_device(const char* name) {
  return adopt_handle(::CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                                    /*dwFlagsAndAttributes=*/0, /*hTemplateFile=*/nullptr));
}

// Set by the control handler, which Windows runs on a thread of its own; waited on beside the
// input so that the loop ends and restores the screen instead of the process dying under it.
std::atomic<HANDLE> g_interrupt_event{nullptr};

BOOL WINAPI on_console_control(DWORD control_type) {
  if (control_type != CTRL_C_EVENT && control_type != CTRL_BREAK_EVENT) return FALSE;
  if (HANDLE event = g_interrupt_event.load()) ::SetEvent(event);
  return TRUE;
}

class Win32Console final : public Console {
 public:
  Win32Console(UniqueWin32Handle input, UniqueWin32Handle output)
      : output_(std::move(output)), input_(std::move(input)) {
    vt_output_ = output_mode_.change(output_.get(), vt_output_mode, ConsoleMode::Unreadable::AssumeZero);
    // With processed input on, Ctrl+C becomes a control signal that would end the process
    // with the alternate screen still up; off, it arrives as a key record with character 3.
    // Window input on: a change of size arrives as a record, and the picker redraws.
    input_mode_.change(
        input_.get(),
        [](DWORD saved) { return (saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT)) | ENABLE_WINDOW_INPUT; },
        ConsoleMode::Unreadable::LeaveAlone);
    // Some consoles (Wine's on a Unix terminal among them) still turn Ctrl+C into a signal.
    interrupt_ = adopt_handle(::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE,
                                             /*bInitialState=*/FALSE, /*lpName=*/nullptr));
    if (interrupt_.valid()) {
      g_interrupt_event = interrupt_.get();
      handler_installed_ = ::SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
    }
  }

  // False when the console refused to interpret VT sequences: nothing could be drawn.
  bool vt_output() const { return vt_output_; }

  ~Win32Console() override {
    if (warm_up_.joinable()) warm_up_.join();
    if (handler_installed_) ::SetConsoleCtrlHandler(on_console_control, FALSE);
    g_interrupt_event = nullptr;
    // Members restore the input mode, then the output mode, then close input, then output.
  }

  // The bytes are UTF-8 (history is stored as typed in UTF-8 shells); the console gets
  // them as UTF-16, whatever its code page. Bytes that are not UTF-8 become U+FFFD.
  void write(std::string_view bytes) override {
    const std::wstring wide = wide_text(bytes);
    if (wide.empty()) return;
    DWORD written = 0;
    ::WriteConsoleW(output_.get(), wide.data(), static_cast<DWORD>(wide.size()), &written,
                    /*lpReserved=*/nullptr);
  }

  WaitResult wait(const Event* event) override {
    // The rest of a record that stood for several presses is read before anything else.
    if (!pending_.empty()) return WaitResult::Input;
    // Wine's console host on a Unix terminal sets up its keyboard layout (loading its user
    // interface driver) on the first typed character, and that key then takes a few hundred
    // milliseconds to arrive. Asking for the console window has the host load the same
    // driver; done here, once the first frame is out and before the first key can come, on
    // a thread of its own, since it blocks until the host is done. Elsewhere it is a cheap
    // query whose answer is not needed.
    if (!warm_up_started_) {
      warm_up_started_ = true;
      try {
        warm_up_ = std::thread([] { ::GetConsoleWindow(); });
      } catch (const std::system_error&) {
        // Without the thread the first key is only slower.
      }
    }
    // Input first, as the lowest index wins when several are signalled; then the interrupt,
    // then the caller's event.
    HANDLE handles[3] = {input_.get(), nullptr, nullptr};
    DWORD count = 1;
    DWORD interrupt_index = MAXDWORD;
    DWORD event_index = MAXDWORD;
    if (interrupt_.valid()) {
      interrupt_index = count;
      handles[count++] = interrupt_.get();
    }
    if (event != nullptr && event->valid()) {
      event_index = count;
      handles[count++] = reinterpret_cast<HANDLE>(event->native());
    }
    const DWORD result = ::WaitForMultipleObjects(count, handles, /*bWaitAll=*/FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) return WaitResult::Input;
    if (result == WAIT_OBJECT_0 + interrupt_index) return WaitResult::Failed;
    if (result == WAIT_OBJECT_0 + event_index) return WaitResult::Event;
    return WaitResult::Failed;
  }

  std::optional<KeyEvent> read_key() override {
    if (pending_.empty()) {
      INPUT_RECORD record{};
      DWORD read = 0;
      if (!::ReadConsoleInputW(input_.get(), &record, 1, &read) || read == 0) return std::nullopt;
      if (record.EventType != KEY_EVENT) return std::nullopt;
      std::vector<ConsoleKey> keys;
      decoder_.decode(key_record(record.Event.KeyEvent), keys);
      pending_.insert(pending_.end(), keys.begin(), keys.end());
      if (pending_.empty()) return std::nullopt;
    }
    const KeyEvent next = to_key_event(pending_.front());
    pending_.pop_front();
    return next;
  }

  std::optional<TerminalSize> size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output_.get(), &info)) return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return std::nullopt;
    return TerminalSize{static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows)};
  }

 private:
  // Declared in reverse order of teardown.
  UniqueWin32Handle output_;
  UniqueWin32Handle input_;
  UniqueWin32Handle interrupt_;
  ConsoleMode output_mode_;
  ConsoleMode input_mode_;
  bool vt_output_ = false;
  bool handler_installed_ = false;
  bool warm_up_started_ = false;
  std::thread warm_up_;
  ConsoleKeyDecoder decoder_;
  std::deque<ConsoleKey> pending_;  // presses of a record not handed out yet
};

}  // namespace

std::unique_ptr<Console> open_console(std::string* refusal) {
  UniqueWin32Handle input = open_device("CONIN$");
  UniqueWin32Handle output = open_device("CONOUT$");
  if (!input.valid() || !output.valid()) return nullptr;
  auto console = std::make_unique<Win32Console>(std::move(input), std::move(output));
  if (!console->vt_output()) {
    if (refusal != nullptr) *refusal = VT_OUTPUT_REFUSED;
    return nullptr;
  }
  return console;
}

bool write_console_device(std::string_view bytes) {
  std::FILE* device = std::fopen("CONOUT$", "wb");
  if (device == nullptr) return false;
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), device);
  std::fclose(device);
  return written == bytes.size();
}

}  // namespace quendrel::platform
