#include "platform/pseudo_terminal.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_keys.h"
#include "platform/console_mouse.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "platform/win32/console_mode.h"
#include "platform/win32/handle.h"
#include "platform/win32/key_record.h"
#include "platform/win32/wide_text.h"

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
  bool console_in = false;  // a console's input buffer, read as key records
  bool console_out = false;
  UniqueWin32Handle cancelled;  // manual-reset: set once by cancel_read(), never cleared
  UniqueWin32Handle signalled;  // auto-reset: the control handler added keys
  ConsoleMode out_mode;
  ConsoleMode in_mode;  // destroyed first: input comes back before output

  // Input: records decoded and encoded, waiting to be read; the control handler adds to it.
  std::mutex keys_lock;
  std::string keys;
  ConsoleKeyDecoder decoder;  // the reader's alone
  ConsoleMouseEncoder mouse_encoder;  // the reader's alone
  std::atomic<bool> key_events{false};
  std::atomic<MouseTracking> mouse{MouseTracking::Off};
  // The input mode is changed by the input relay (raw mode on and off round a search) and
  // by the output relay (the mouse asked for or no longer): one at a time.
  std::mutex mode_lock;
  std::atomic<bool> raw{false};
  bool handler_installed = false;

  // Output: written by one thread at a time (the relays take turns).
  Utf8Joiner joiner;

  void add_keys(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(keys_lock);
    keys.append(bytes);
  }
};

namespace {

// Ctrl+Break's key, press and release, as the pseudo console turns it into CTRL_BREAK_EVENT:
// VK_CANCEL with the scan code of Pause/Break (an enhanced key) and Ctrl held.
std::string ctrl_break_events() {
  constexpr std::uint16_t VK_CANCEL_KEY = 0x03;
  constexpr std::uint16_t BREAK_SCAN_CODE = 0x46;
  constexpr std::uint32_t state = control_key::LEFT_CTRL | ENHANCED_KEY;
  std::string events;
  append_win32_input({true, 1, VK_CANCEL_KEY, 0, state, BREAK_SCAN_CODE}, events);
  append_win32_input({false, 1, VK_CANCEL_KEY, 0, state, BREAK_SCAN_CODE}, events);
  return events;
}

// The control handler runs on a thread of its own; it reaches the one host console through
// this, cleared before the handler is removed.
std::atomic<HostConsole::State*> g_host_console{nullptr};

BOOL WINAPI on_host_control(DWORD control_type) {
  if (control_type != CTRL_C_EVENT && control_type != CTRL_BREAK_EVENT)
    return FALSE;  // closing, log-off, shut-down: the default ends the process
  HostConsole::State* state = g_host_console.load();
  if (state == nullptr) return FALSE;
  if (!state->raw.load()) return TRUE;  // the program that has the console takes it itself
  if (control_type == CTRL_BREAK_EVENT && state->key_events.load())
    state->add_keys(ctrl_break_events());
  else
    state->add_keys("\x03");
  ::SetEvent(state->signalled.get());
  return TRUE;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// Raw keys: cmd.exe's own console in the pseudo console does the editing and echo, and
// Ctrl+C arrives as a key instead of a signal. No virtual-terminal input: the host reads key
// records and encodes them itself (Wine takes that flag and ignores it, the legacy console
// refuses it), in the form the pseudo console asked for.
DWORD raw_input_mode(DWORD saved) {
  return saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                     VIRTUAL_TERMINAL_INPUT);
}

// The raw input mode, with the console's mouse records while a program tracks the mouse.
// Quick Edit (selection by mouse) is off meanwhile: a console that selects takes the mouse
// for itself and delivers no records. REQUIRES: mode_lock held, in_mode active.
void apply_mouse_mode(HostConsole::State& s) {
  DWORD mode = raw_input_mode(s.in_mode.saved());
  if (s.mouse.load() != MouseTracking::Off)
    mode = (mode | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
  ::SetConsoleMode(s.in, mode);
}

// The console's mouse record in the portable form, its cell relative to the visible window.
ConsoleMouseRecord mouse_record_of(const HostConsole::State& s, const MOUSE_EVENT_RECORD& mouse) {
  ConsoleMouseRecord record{mouse.dwMousePosition.X, mouse.dwMousePosition.Y, mouse.dwButtonState,
                            mouse.dwControlKeyState, mouse.dwEventFlags};
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(s.out, &info)) {
    record.column -= info.srWindow.Left;
    record.row -= info.srWindow.Top;
  }
  return record;
}

// Moves up to `size` waiting key bytes into `buffer`. REQUIRES: keys_lock held.
std::size_t take_keys(HostConsole::State& s, char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, s.keys.size());
  s.keys.copy(buffer, n);
  s.keys.erase(0, n);
  return n;
}

}  // namespace

HostConsole::HostConsole() : state_(std::make_unique<State>()) {}

HostConsole::~HostConsole() {
  if (state_->handler_installed) {
    g_host_console = nullptr;
    ::SetConsoleCtrlHandler(on_host_control, FALSE);
  }
}

bool HostConsole::acquire() {
  State& s = *state_;
  s.in = ::GetStdHandle(STD_INPUT_HANDLE);
  s.out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without standard handles (null) could never take a key or show the shell.
  if (s.in == INVALID_HANDLE_VALUE || s.out == INVALID_HANDLE_VALUE || s.in == nullptr || s.out == nullptr)
    return false;
  s.console_in = is_console(s.in);
  s.console_out = is_console(s.out);
  s.cancelled = adopt_handle(::CreateEventW(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE,
                                            /*bInitialState=*/FALSE, /*lpName=*/nullptr));
  s.signalled = adopt_handle(::CreateEventW(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE,
                                            /*bInitialState=*/FALSE, /*lpName=*/nullptr));
  if (!s.cancelled.valid() || !s.signalled.valid()) return false;
  // Without a handler Ctrl+Break (always a signal) would end the host, and with it cmd.exe
  // and all it runs, with the console left raw.
  HostConsole::State* none = nullptr;
  if (g_host_console.compare_exchange_strong(none, &s)) {
    s.handler_installed = ::SetConsoleCtrlHandler(on_host_control, TRUE) != 0;
    if (!s.handler_installed) g_host_console = nullptr;
  }
  return true;
}

std::optional<TerminalSize> HostConsole::window_size() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(state_->out, &info)) return std::nullopt;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (width <= 0 || height <= 0) return std::nullopt;
  return TerminalSize{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

bool HostConsole::enter_raw_mode() {
  State& s = *state_;
  // A redirected output needs no mode; a console that cannot interpret the pseudo console's
  // sequences would show them as text.
  if (s.console_out &&
      !s.out_mode.change(s.out, vt_output_mode, ConsoleMode::Unreadable::LeaveAlone))
    return false;
  // Every console takes these flags; a redirected input has no mode.
  if (s.console_in) {
    std::lock_guard<std::mutex> lock(s.mode_lock);
    s.in_mode.change(s.in, raw_input_mode, ConsoleMode::Unreadable::LeaveAlone);
    if (s.in_mode.active() && s.mouse.load() != MouseTracking::Off) apply_mouse_mode(s);
  }
  s.raw = true;
  return true;
}

void HostConsole::restore_mode() {
  state_->raw = false;
  {
    std::lock_guard<std::mutex> lock(state_->mode_lock);
    state_->in_mode.restore();
  }
  state_->out_mode.restore();
}

std::optional<std::size_t> HostConsole::read(char* buffer, std::size_t size) {
  State& s = *state_;
  if (!s.console_in) {
    // Redirected input: bytes as they come, and the end of the file is the end.
    if (::WaitForSingleObject(s.cancelled.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    {
      std::lock_guard<std::mutex> lock(s.keys_lock);
      if (!s.keys.empty()) return take_keys(s, buffer, size);  // the control handler's
    }
    DWORD got = 0;
    if (!::ReadFile(s.in, buffer, static_cast<DWORD>(size), &got, /*lpOverlapped=*/nullptr) || got == 0)
      return std::nullopt;
    return got;
  }
  {
    std::lock_guard<std::mutex> lock(s.keys_lock);
    if (!s.keys.empty()) return take_keys(s, buffer, size);
  }
  // Waiting beside the cancellation ends the read at once, whenever it comes.
  HANDLE handles[3] = {s.cancelled.get(), s.signalled.get(), s.in};
  const DWORD woke = ::WaitForMultipleObjects(3, handles, /*bWaitAll=*/FALSE, INFINITE);
  if (woke == WAIT_OBJECT_0 + 2) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::ReadConsoleInputW(s.in, records, static_cast<DWORD>(std::size(records)), &count))
      return std::nullopt;
    // Releases, focus and size records make no keys: a read of 0, not the end.
    const bool key_events = s.key_events.load();
    const MouseTracking mouse = s.mouse.load();
    std::string encoded;
    std::vector<ConsoleKey> keys;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == MOUSE_EVENT) {
        s.mouse_encoder.encode(mouse_record_of(s, records[i].Event.MouseEvent), mouse, encoded);
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;
      const ConsoleKeyRecord record = key_record(records[i].Event.KeyEvent);
      if (key_events) {
        append_win32_input(record, encoded);
        continue;
      }
      keys.clear();
      s.decoder.decode(record, keys);
      for (const ConsoleKey& key : keys) append_terminal_input(key, encoded);
    }
    s.add_keys(encoded);
  } else if (woke != WAIT_OBJECT_0 + 1) {
    return std::nullopt;  // cancelled, or the wait failed
  }
  std::lock_guard<std::mutex> lock(s.keys_lock);
  return take_keys(s, buffer, size);
}

void HostConsole::cancel_read() {
  ::SetEvent(state_->cancelled.get());
  ::CancelIoEx(state_->in, /*lpOverlapped=*/nullptr);  // a redirected input's pending ReadFile
}

void HostConsole::write(const char* data, std::size_t size) {
  State& s = *state_;
  DWORD written = 0;
  if (!s.console_out) {
    ::WriteFile(s.out, data, static_cast<DWORD>(size), &written, /*lpOverlapped=*/nullptr);
    return;
  }
  // The pseudo console writes UTF-8 whatever the console's code page; a pipe read may end
  // inside a character, whose rest comes with the next write.
  std::string whole;
  s.joiner.join(std::string_view(data, size), whole);
  const std::wstring wide = wide_text(whole);
  if (!wide.empty())
    ::WriteConsoleW(s.out, wide.data(), static_cast<DWORD>(wide.size()), &written, /*lpReserved=*/nullptr);
}

std::optional<CursorPosition> HostConsole::cursor_position() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(state_->out, &info)) return std::nullopt;
  // Relative to the visible window, which is the pseudo console's whole screen.
  const int row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  const int column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  return CursorPosition{static_cast<std::uint16_t>(std::max(row, 1)), static_cast<std::uint16_t>(std::max(column, 1))};
}

void HostConsole::set_key_events(bool on) { state_->key_events.store(on); }

void HostConsole::set_mouse_tracking(MouseTracking tracking) {
  State& s = *state_;
  if (s.mouse.exchange(tracking) == tracking) return;
  std::lock_guard<std::mutex> lock(s.mode_lock);
  // Out of raw mode the search screen has the console; raw mode takes the mouse up again.
  if (s.in_mode.active()) apply_mouse_mode(s);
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
  std::wstring directory(MAX_PATH, L'\0');
  UINT length = ::GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
  if (length >= directory.size()) {
    directory.resize(length);
    length = ::GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
  }
  std::string path;
  if (length == 0 || length >= directory.size() || !to_narrow_path(directory.substr(0, length), path))
    return "C:\\Windows\\System32\\cmd.exe";
  if (path.back() != '\\') path += '\\';
  return path + "cmd.exe";
}

namespace {

constexpr DWORD INHERIT_CURSOR = 0x1;  // PSEUDOCONSOLE_INHERIT_CURSOR

// Wine's kernelbase passes the pseudo console's "inherit cursor" on to its conhost, which
// does not know the option and never starts: the screen is cleared there instead.
bool wine_without_inherit_cursor() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A program started in a pseudo console gets new standard handles in place of the console
// handles among its parent's, but a redirected one is passed on as it is: with `quendrel cmd
// 2>log`, cmd.exe's errors would go to the log. So for the time of the start each of ours
// that is no console stands in for one that is (input for input, output for output). Null
// handles with STARTF_USESTDHANDLES, the fix Windows documents, leave cmd.exe without any
// under Wine.
class ConsoleStandardHandles {
 public:
  ConsoleStandardHandles() {
    for (int i = 0; i < 3; ++i) saved_[i] = ::GetStdHandle(IDS[i]);
    const HANDLE output = is_console(saved_[1]) ? saved_[1] : is_console(saved_[2]) ? saved_[2] : nullptr;
    const HANDLE replacement[3] = {saved_[0], output, output};
    for (int i = 0; i < 3; ++i) {
      if (is_console(saved_[i]) || replacement[i] == nullptr || replacement[i] == saved_[i]) continue;
      ::SetStdHandle(IDS[i], replacement[i]);
      changed_[i] = true;
    }
  }
  ~ConsoleStandardHandles() {
    for (int i = 0; i < 3; ++i)
      if (changed_[i]) ::SetStdHandle(IDS[i], saved_[i]);
  }
  ConsoleStandardHandles(const ConsoleStandardHandles&) = delete;
  ConsoleStandardHandles& operator=(const ConsoleStandardHandles&) = delete;

 private:
  static constexpr DWORD IDS[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved_[3] = {};
  bool changed_[3] = {};
};

}  // namespace

bool PseudoTerminal::start(const std::string& program, TerminalSize size, std::string& error) {
  const std::size_t slash = program.find_last_of("\\/");
  const std::string launch_failed =
      "failed to launch " + (slash == std::string::npos ? program : program.substr(slash + 1));
  std::wstring wide_program;
  if (!to_wide_path(program, wide_program)) {
    error = launch_failed;
    return false;
  }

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
    // Started at the cursor, the pseudo console keeps what the screen shows; it asks where
    // the cursor is ("\e[6n") and waits for the answer on its input.
    const DWORD flags = wine_without_inherit_cursor() ? 0 : INHERIT_CURSOR;
    PseudoConsole created = nullptr;
    hr = api.create(to_coord(size), input.read_end.get(), output.write_end.get(), flags, &created);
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

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
  startup.lpAttributeList = attributes.get();
  std::wstring command_line = L"\"" + wide_program + L"\"";  // CreateProcessW may write into it
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  {
    const ConsoleStandardHandles console_handles;
    created = ::CreateProcessW(wide_program.c_str(),  // full path: no search
                               command_line.data(),
                               /*lpProcessAttributes=*/nullptr,
                               /*lpThreadAttributes=*/nullptr,
                               /*bInheritHandles=*/FALSE, EXTENDED_STARTUPINFO_PRESENT,
                               /*lpEnvironment=*/nullptr,
                               /*lpCurrentDirectory=*/nullptr, &startup.StartupInfo, &started);
  }
  if (!created) {
    error = launch_failed;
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
