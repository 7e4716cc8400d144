#include "platform/console_history.h"

#include <windows.h>

#include <cstdio>

#include "platform/paths.h"
#include "platform/win32/command_line.h"
#include "platform/win32/handle.h"

namespace quendrel::platform {

namespace {

constexpr DWORD_PTR ATTRIBUTE_HANDLE_LIST = 0x00020002;  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
constexpr DWORD POLL_MS = 5;

std::string error_text(const char* what) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (error %lu)", what,
                static_cast<unsigned long>(::GetLastError()));
  return text;
}

// Moves what the pipe holds now into `out` without blocking. False once the pipe is broken.
bool drain_available(HANDLE pipe, std::string& out) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD got = 0;
    const DWORD want = available < sizeof buffer ? available : sizeof buffer;
    if (!::ReadFile(pipe, buffer, want, &got, /*lpOverlapped=*/nullptr)) return false;
    out.append(buffer, got);
  }
}

}  // namespace

std::optional<std::u16string> read_console_history(std::uint32_t console_pid, std::string& error) {
  ::FreeConsole();  // fails harmlessly when there is none
  if (!::AttachConsole(console_pid)) {
    error = error_text("AttachConsole");
    return std::nullopt;
  }
  wchar_t exe_name[] = L"cmd.exe";  // the functions take a non-const pointer
  ::SetLastError(ERROR_SUCCESS);
  const DWORD bytes = ::GetConsoleCommandHistoryLengthW(exe_name);
  if (bytes == 0) {
    // An empty history and a missing one both give 0; only the error tells them apart.
    if (::GetLastError() == ERROR_SUCCESS) return std::u16string();
    error = error_text("GetConsoleCommandHistoryLengthW");
    return std::nullopt;
  }
  std::wstring buffer(bytes / sizeof(wchar_t), L'\0');
  const DWORD got = ::GetConsoleCommandHistoryW(buffer.data(), bytes, exe_name);
  if (got == 0) {
    error = error_text("GetConsoleCommandHistoryW");
    return std::nullopt;
  }
  buffer.resize(got / sizeof(wchar_t));
  return std::u16string(buffer.begin(), buffer.end());
}

HiddenRun run_hidden(const std::string& program, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout) {
  HiddenRun run;
  std::wstring wide_program;
  if (!to_wide_path(program, wide_program)) return run;
  std::wstring command_line;
  append_quoted(command_line, wide_program);
  for (const std::string& argument : arguments) {
    std::wstring wide;
    if (!to_wide_path(argument, wide)) return run;
    command_line += L' ';
    append_quoted(command_line, wide);
  }

  Pipe output = make_pipe();
  if (!output.read_end.valid()) return run;
  // Only the write end is inherited, and only by this child: the handle list keeps every
  // other inheritable handle of this process out of it.
  if (!::SetHandleInformation(output.write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return run;
  UniqueAttributeList attributes = make_attribute_list(/*count=*/1);
  HANDLE inherited = output.write_end.get();
  if (!attributes.valid() ||
      !::UpdateProcThreadAttribute(attributes.get(), /*dwFlags=*/0, ATTRIBUTE_HANDLE_LIST,
                                   &inherited, sizeof inherited, nullptr, nullptr))
    return run;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = inherited;
  startup.StartupInfo.hStdError = nullptr;
  startup.lpAttributeList = attributes.get();
  PROCESS_INFORMATION started{};
  // No console at all: the helper attaches to the shell's, and no window may flash.
  if (!::CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr,
                        /*bInheritHandles=*/TRUE, DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &started))
    return run;
  const UniqueWin32Handle process(started.hProcess);
  const UniqueWin32Handle thread(started.hThread);
  output.write_end.reset();  // the child's copy is the only writer left

  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    drain_available(output.read_end.get(), run.output);
    if (::WaitForSingleObject(process.get(), POLL_MS) == WAIT_OBJECT_0) break;
    if (::GetTickCount64() >= deadline) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      run.end = HiddenRun::End::TimedOut;
      return run;
    }
  }
  drain_available(output.read_end.get(), run.output);
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  run.end = HiddenRun::End::Exited;
  run.exit_code = code;
  return run;
}

}  // namespace quendrel::platform
