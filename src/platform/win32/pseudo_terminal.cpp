#include "platform/pseudo_terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/win32/console_mode.h"
#include "platform/win32/handle.h"

namespace quendrel::platform {

namespace {

// Named here: the toolchain's headers declare these only for newer target versions.
constexpr DWORD_PTR ATTRIBUTE_PSEUDOCONSOLE = 0x00020016;         // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
constexpr DWORD VIRTUAL_TERMINAL_INPUT = 0x0200;                  // ENABLE_VIRTUAL_TERMINAL_INPUT

// The pseudo console functions exist from Windows 10 1809 on. Looked up at run time so that
// the module still loads on older systems and reports the failure instead.
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ResizePseudoConsoleFn = HRESULT(WINAPI*)(PseudoConsole, COORD);
using ClosePseudoConsoleFn = void(WINAPI*)(PseudoConsole);

struct PseudoConsoleApi {
  CreatePseudoConsoleFn create = nullptr;
  ResizePseudoConsoleFn resize = nullptr;
  ClosePseudoConsoleFn close = nullptr;

  PseudoConsoleApi() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    create = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
    resize = reinterpret_cast<ResizePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ResizePseudoConsole")));
    close = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
  }
  bool loaded() const { return create != nullptr && resize != nullptr && close != nullptr; }
};

const PseudoConsoleApi& pseudo_console_api() {
  static const PseudoConsoleApi api;
  return api;
}

COORD to_coord(TerminalSize size) {
  return COORD{static_cast<SHORT>(size.columns), static_cast<SHORT>(size.rows)};
}

}  // namespace

// Only consoles created through a loaded API are ever owned, so `close` is there.
void PseudoConsoleTraits::close(PseudoConsole console) noexcept { pseudo_console_api().close(console); }

// ---------------------------------------------------------------------------------------------
// HostConsole

struct HostConsole::State {
  HANDLE in = INVALID_HANDLE_VALUE;  // standard handles: not ours to close
  HANDLE out = INVALID_HANDLE_VALUE;
  ConsoleMode out_mode;
  ConsoleMode in_mode;  // destroyed first: input comes back before output
  std::atomic<bool> cancelled{false};
};

HostConsole::HostConsole() : state_(std::make_unique<State>()) {}

HostConsole::~HostConsole() = default;

bool HostConsole::acquire() {
  state_->in = ::GetStdHandle(STD_INPUT_HANDLE);
  state_->out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without standard handles (null) could never take a key or show the shell.
  return state_->in != INVALID_HANDLE_VALUE && state_->out != INVALID_HANDLE_VALUE &&
         state_->in != nullptr && state_->out != nullptr;
}

std::optional<TerminalSize> HostConsole::window_size() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(state_->out, &info)) return std::nullopt;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (width <= 0 || height <= 0) return std::nullopt;
  return TerminalSize{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

void HostConsole::enter_raw_mode() {
  // Raw bytes with escape sequences: cmd.exe's own console does the editing and echo, and
  // Ctrl+C reaches it as a byte instead of interrupting us.
  // An unreadable mode is restored as 0.
  state_->in_mode.change(
      state_->in,
      [](DWORD saved) {
        return (saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                            ENABLE_ECHO_INPUT)) |
               VIRTUAL_TERMINAL_INPUT;
      },
      ConsoleMode::Unreadable::AssumeZero);
  state_->out_mode.change(state_->out, vt_output_mode, ConsoleMode::Unreadable::AssumeZero);
}

void HostConsole::restore_mode() {
  state_->in_mode.restore();
  state_->out_mode.restore();
}

std::size_t HostConsole::read(char* buffer, std::size_t size) {
  // Narrows, but cannot close, the window between a cancellation and a new read: callers
  // repeat cancel_read() until the reader has returned.
  if (state_->cancelled.load()) return 0;
  DWORD got = 0;
  if (!::ReadFile(state_->in, buffer, static_cast<DWORD>(size), &got, /*lpOverlapped=*/nullptr))
    return 0;
  return got;
}

void HostConsole::cancel_read() {
  state_->cancelled.store(true);
  ::CancelIoEx(state_->in, /*lpOverlapped=*/nullptr);  // all requests on the handle
}

void HostConsole::write(const char* data, std::size_t size) {
  DWORD written = 0;
  ::WriteFile(state_->out, data, static_cast<DWORD>(size), &written, /*lpOverlapped=*/nullptr);
}

// ---------------------------------------------------------------------------------------------
// PseudoTerminal

// Members in teardown order, last first: the pseudo console closes before the host's ends
// (the shell sees its console go while we can still drain its output), the process last.
struct PseudoTerminal::State {
  UniqueWin32Handle process;
  UniqueWin32Handle output_read;  // the host reads the shell's output here
  UniqueWin32Handle input_write;  // the host writes the user's keys here
  UniquePseudoConsole console;
};

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {}

PseudoTerminal::~PseudoTerminal() = default;

std::string PseudoTerminal::default_shell() {
  // Never the bare name: the current directory and PATH must not choose the program.
  char dir[MAX_PATH];
  UINT length = ::GetSystemDirectoryA(dir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32\\cmd.exe";
  std::string path(dir, length);
  if (path.back() != '\\') path += '\\';
  return path + "cmd.exe";
}

bool PseudoTerminal::start(const std::string& program, TerminalSize size, std::string& error) {
  // Each piece owns its handles from the moment it exists and moves into the state only once
  // the shell runs; on failure the locals release everything, in reverse.
  Pipe input = make_pipe();  // the pseudo console reads the user's keys from here
  Pipe output = make_pipe();  // and writes the shell's output here
  if (!input.read_end.valid() || !output.read_end.valid()) {
    error = "CreatePipe failed";
    return false;
  }

  const PseudoConsoleApi& api = pseudo_console_api();
  UniquePseudoConsole console;
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (api.loaded()) {
    PseudoConsole created = nullptr;
    hr = api.create(to_coord(size), input.read_end.get(), output.write_end.get(), /*dwFlags=*/0,
                    &created);
    if (SUCCEEDED(hr)) console.reset(created);
  }
  // The pseudo console holds its own references to these ends.
  input.read_end.reset();
  output.write_end.reset();
  if (FAILED(hr)) {
    char text[64];
    std::snprintf(text, sizeof text, "CreatePseudoConsole failed (hr=0x%08lx)",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    error = text;
    return false;
  }

  UniqueAttributeList attributes = make_attribute_list(/*count=*/1);
  if (!attributes.valid() ||
      !::UpdateProcThreadAttribute(attributes.get(), /*dwFlags=*/0, ATTRIBUTE_PSEUDOCONSOLE,
                                   console.get(), sizeof(PseudoConsole),
                                   /*lpPreviousValue=*/nullptr, /*lpReturnSize=*/nullptr)) {
    error = "failed to configure ConPTY attribute list";
    return false;
  }

  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOEXA);
  startup.lpAttributeList = attributes.get();
  std::string command_line = "\"" + program + "\"";  // CreateProcessA may write into it
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(program.c_str(),  // full path: no search
                        command_line.data(),
                        /*lpProcessAttributes=*/nullptr,
                        /*lpThreadAttributes=*/nullptr,
                        /*bInheritHandles=*/FALSE, EXTENDED_STARTUPINFO_PRESENT,
                        /*lpEnvironment=*/nullptr,
                        /*lpCurrentDirectory=*/nullptr, &startup.StartupInfo, &started)) {
    const std::size_t slash = program.find_last_of("\\/");
    error = "failed to launch " + (slash == std::string::npos ? program : program.substr(slash + 1));
    return false;
  }
  const UniqueWin32Handle main_thread(started.hThread);  // not needed: closed on return
  state_->process.reset(started.hProcess);
  state_->output_read = std::move(output.read_end);
  state_->input_write = std::move(input.write_end);
  state_->console = std::move(console);
  return true;
}

std::size_t PseudoTerminal::read_output(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(state_->output_read.get(), buffer, static_cast<DWORD>(size), &got, /*lpOverlapped=*/nullptr))
    return 0;
  return got;
}

bool PseudoTerminal::write_input(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    if (!::WriteFile(state_->input_write.get(), data + done, static_cast<DWORD>(size - done), &written,
                     /*lpOverlapped=*/nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

void PseudoTerminal::resize(TerminalSize size) {
  if (state_->console.valid()) pseudo_console_api().resize(state_->console.get(), to_coord(size));
}

ExitWait PseudoTerminal::wait_exit(int timeout_ms) {
  if (!state_->process.valid()) return ExitWait::Failed;
  switch (::WaitForSingleObject(state_->process.get(), static_cast<DWORD>(timeout_ms))) {
    case WAIT_OBJECT_0:
      return ExitWait::Exited;
    case WAIT_TIMEOUT:
      return ExitWait::Timeout;
    default:
      return ExitWait::Failed;
  }
}

std::uint32_t PseudoTerminal::exit_code() {
  DWORD code = 0;
  if (!state_->process.valid() || !::GetExitCodeProcess(state_->process.get(), &code))
    return 0;
  return code;
}

std::uint32_t PseudoTerminal::process_id() const {
  return state_->process.valid() ? ::GetProcessId(state_->process.get()) : 0;
}

void PseudoTerminal::close_terminal() { state_->console.reset(); }

void PseudoTerminal::close_pipes() {
  state_->input_write.reset();
  state_->output_read.reset();
}

}  // namespace quendrel::platform
