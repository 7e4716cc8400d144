#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/win32/console_mode.h"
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
    output_mode_.change(output_.get(), vt_output_mode, ConsoleMode::Unreadable::AssumeZero);
    // With processed input on, Ctrl+C becomes a control signal that would end the process
    // with the alternate screen still up; off, it arrives as a key record with character 3.
    input_mode_.change(
        input_.get(), [](DWORD saved) { return saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT); },
        ConsoleMode::Unreadable::LeaveAlone);
    // Some consoles (Wine's on a Unix terminal among them) still turn Ctrl+C into a signal.
    interrupt_ = adopt_handle(::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE,
                                             /*bInitialState=*/FALSE, /*lpName=*/nullptr));
    if (interrupt_.valid()) {
      g_interrupt_event = interrupt_.get();
      handler_installed_ = ::SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
    }
  }

  ~Win32Console() override {
    if (handler_installed_) ::SetConsoleCtrlHandler(on_console_control, FALSE);
    g_interrupt_event = nullptr;
    // Members restore the input mode, then the output mode, then close input, then output.
  }

  void write(std::string_view bytes) override {
    DWORD written = 0;
    ::WriteConsoleA(output_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                    /*lpReserved=*/nullptr);
  }

  WaitResult wait(const Event* event) override {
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
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputA(input_.get(), &record, 1, &read) || read == 0) return std::nullopt;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return std::nullopt;
    return KeyEvent{record.Event.KeyEvent.wVirtualKeyCode,
                    static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar)};
  }

 private:
  // Declared in reverse order of teardown.
  UniqueWin32Handle output_;
  UniqueWin32Handle input_;
  UniqueWin32Handle interrupt_;
  ConsoleMode output_mode_;
  ConsoleMode input_mode_;
  bool handler_installed_ = false;
};

}  // namespace

std::unique_ptr<Console> open_console() {
  UniqueWin32Handle input = open_device("CONIN$");
  UniqueWin32Handle output = open_device("CONOUT$");
  if (!input.valid() || !output.valid()) return nullptr;
  return std::make_unique<Win32Console>(std::move(input), std::move(output));
}

bool write_console_device(std::string_view bytes) {
  std::FILE* device = std::fopen("CONOUT$", "wb");
  if (device == nullptr) return false;
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), device);
  std::fclose(device);
  return written == bytes.size();
}

}  // namespace quendrel::platform
