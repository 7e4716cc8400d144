#include "platform/pseudo_terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace quendrel::platform {

namespace {

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

// Named here: the toolchain's headers declare these only for newer target versions.
using PseudoConsole = void*;                                      // HPCON
constexpr DWORD_PTR ATTRIBUTE_PSEUDOCONSOLE = 0x00020016;         // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
constexpr DWORD VIRTUAL_TERMINAL_INPUT = 0x0200;                  // ENABLE_VIRTUAL_TERMINAL_INPUT
constexpr DWORD VIRTUAL_TERMINAL_PROCESSING = 0x0004;             // ENABLE_VIRTUAL_TERMINAL_PROCESSING

// The pseudo console functions exist from Windows 10 1809 on. Looked up at run time so that
// the module still loads on older systems and reports the failure instead.
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ResizePseudoConsoleFn = HRESULT(WINAPI*)(PseudoConsole, COORD);
using ClosePseudoConsoleFn = void(WINAPI*)(PseudoConsole);

struct PseudoConsoleApi {
  CreatePseudoConsoleFn create = nullptr;
  ResizePseudoConsoleFn resize = nullptr;
  ClosePseudoConsoleFn close = nullptr;

  bool load() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    create = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
    resize = reinterpret_cast<ResizePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ResizePseudoConsole")));
    close = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
    return create != nullptr && resize != nullptr && close != nullptr;
  }
};

COORD to_coord(TerminalSize size) {
  return COORD{static_cast<SHORT>(size.columns), static_cast<SHORT>(size.rows)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HostConsole

struct HostConsole::State {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD saved_in_mode = 0;
  DWORD saved_out_mode = 0;
  bool raw = false;
  std::atomic<bool> cancelled{false};
};

HostConsole::HostConsole() : state_(std::make_unique<State>()) {}

HostConsole::~HostConsole() { restore_mode(); }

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
  if (state_->raw) return;
  State& s = *state_;
  if (!::GetConsoleMode(s.in, &s.saved_in_mode)) s.saved_in_mode = 0;
  if (!::GetConsoleMode(s.out, &s.saved_out_mode)) s.saved_out_mode = 0;
  // Raw bytes with escape sequences: cmd.exe's own console does the editing and echo, and
  // Ctrl+C reaches it as a byte instead of interrupting us.
  const DWORD in_mode = (s.saved_in_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT |
                                                              ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                        VIRTUAL_TERMINAL_INPUT;
  ::SetConsoleMode(s.in, in_mode);
  ::SetConsoleMode(s.out, s.saved_out_mode | VIRTUAL_TERMINAL_PROCESSING);
  s.raw = true;
}

void HostConsole::restore_mode() {
  if (!state_->raw) return;
  ::SetConsoleMode(state_->in, state_->saved_in_mode);
  ::SetConsoleMode(state_->out, state_->saved_out_mode);
  state_->raw = false;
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

struct PseudoTerminal::State {
  PseudoConsoleApi api;
  HANDLE input_write = nullptr;  // the host writes the user's keys here
  HANDLE output_read = nullptr;  // the host reads the shell's output here
  PseudoConsole console = nullptr;
  PROCESS_INFORMATION process{};
};

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {}

PseudoTerminal::~PseudoTerminal() {
  close_terminal();
  close_pipes();
  close_handle(state_->process.hThread);
  close_handle(state_->process.hProcess);
}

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
  State& s = *state_;
  HANDLE input_read = nullptr;
  HANDLE output_write = nullptr;
  if (!::CreatePipe(&input_read, &s.input_write, /*lpPipeAttributes=*/nullptr, /*nSize=*/0)) {
    error = "CreatePipe failed";
    return false;
  }
  if (!::CreatePipe(&s.output_read, &output_write, /*lpPipeAttributes=*/nullptr, /*nSize=*/0)) {
    close_handle(input_read);
    close_pipes();
    error = "CreatePipe failed";
    return false;
  }

  HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (s.api.load()) hr = s.api.create(to_coord(size), input_read, output_write, /*dwFlags=*/0, &s.console);
  // The pseudo console holds its own references to these ends.
  close_handle(input_read);
  close_handle(output_write);
  if (FAILED(hr)) {
    s.console = nullptr;
    close_pipes();
    char text[64];
    std::snprintf(text, sizeof text, "CreatePseudoConsole failed (hr=0x%08lx)",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    error = text;
    return false;
  }

  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  auto list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, list_size));
  bool list_ready = false;
  if (list != nullptr) {
    if (::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
      list_ready = ::UpdateProcThreadAttribute(list, 0, ATTRIBUTE_PSEUDOCONSOLE, s.console,
                                               sizeof(PseudoConsole), nullptr, nullptr);
      if (!list_ready) ::DeleteProcThreadAttributeList(list);
    }
    if (!list_ready) ::HeapFree(::GetProcessHeap(), 0, list);
  }
  if (!list_ready) {
    close_terminal();
    close_pipes();
    error = "failed to configure ConPTY attribute list";
    return false;
  }

  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOEXA);
  startup.lpAttributeList = list;
  std::string command_line = "\"" + program + "\"";  // CreateProcessA may write into it
  const BOOL started = ::CreateProcessA(program.c_str(),  // full path: no search
                                        command_line.data(),
                                        /*lpProcessAttributes=*/nullptr,
                                        /*lpThreadAttributes=*/nullptr,
                                        /*bInheritHandles=*/FALSE, EXTENDED_STARTUPINFO_PRESENT,
                                        /*lpEnvironment=*/nullptr,
                                        /*lpCurrentDirectory=*/nullptr, &startup.StartupInfo,
                                        &s.process);
  ::DeleteProcThreadAttributeList(list);
  ::HeapFree(::GetProcessHeap(), 0, list);
  if (!started) {
    s.process = PROCESS_INFORMATION{};
    close_terminal();
    close_pipes();
    const std::size_t slash = program.find_last_of("\\/");
    error = "failed to launch " + (slash == std::string::npos ? program : program.substr(slash + 1));
    return false;
  }
  return true;
}

std::size_t PseudoTerminal::read_output(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(state_->output_read, buffer, static_cast<DWORD>(size), &got, /*lpOverlapped=*/nullptr))
    return 0;
  return got;
}

bool PseudoTerminal::write_input(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    if (!::WriteFile(state_->input_write, data + done, static_cast<DWORD>(size - done), &written,
                     /*lpOverlapped=*/nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

void PseudoTerminal::resize(TerminalSize size) {
  if (state_->console != nullptr) state_->api.resize(state_->console, to_coord(size));
}

PseudoTerminal::WaitResult PseudoTerminal::wait_exit(int timeout_ms) {
  if (state_->process.hProcess == nullptr) return WaitResult::Failed;
  switch (::WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(timeout_ms))) {
    case WAIT_OBJECT_0:
      return WaitResult::Exited;
    case WAIT_TIMEOUT:
      return WaitResult::Timeout;
    default:
      return WaitResult::Failed;
  }
}

std::uint32_t PseudoTerminal::exit_code() {
  DWORD code = 0;
  if (state_->process.hProcess == nullptr || !::GetExitCodeProcess(state_->process.hProcess, &code))
    return 0;
  return code;
}

void PseudoTerminal::close_terminal() {
  if (state_->console == nullptr) return;
  state_->api.close(state_->console);
  state_->console = nullptr;
}

void PseudoTerminal::close_pipes() {
  close_handle(state_->input_write);
  close_handle(state_->output_read);
}

}  // namespace quendrel::platform
