#include "platform/console_child.h"

#include <windows.h>

#include <functional>
#include <system_error>
#include <thread>

#include "platform/win32/command_line.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

namespace quendrel::platform {

namespace {

// Reads `pipe` until every writer has closed it.
void drain(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, /*lpOverlapped=*/nullptr) && got > 0)
    sink.append(buffer, got);
}

}  // namespace

std::optional<ConsoleChildResult> run_console_child(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  // Only the child's ends are inherited; nothing else of ours is marked inheritable.
  if (!out.read_end || !err.read_end ||
      !::SetHandleInformation(out.write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
      !::SetHandleInformation(err.write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    error = "CreatePipe failed";
    return std::nullopt;
  }
  // Wide all the way: a query or path in UTF-8 reaches the child whatever the code page.
  std::wstring wide_program;
  if (!to_wide(program, wide_program)) {
    error = "the program path is not valid UTF-8";
    return std::nullopt;
  }
  std::wstring command_line;
  append_quoted(command_line, wide_program);
  for (const std::string& a : arguments) {
    command_line += L' ';
    append_quoted(command_line, wide_text(a));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The console's input is shared as it is; the search screen opens CONIN$ and CONOUT$ itself.
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.write_end.get();
  startup.hStdError = err.write_end.get();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wide_program.c_str(), command_line.data(), /*lpProcessAttributes=*/nullptr,
                        /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE, /*dwCreationFlags=*/0,
                        /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/nullptr, &startup, &info)) {
    error = "CreateProcess failed";
    return std::nullopt;
  }
  UniqueWin32Handle process(info.hProcess);
  UniqueWin32Handle thread(info.hThread);
  out.write_end.reset();
  err.write_end.reset();

  ConsoleChildResult result;
  // Standard error on its own thread: a child filling one pipe while we wait on the other
  // would stall.
  std::thread errors_reader;
  try {
    errors_reader = std::thread(drain, err.read_end.get(), std::ref(result.errors));
  } catch (const std::system_error&) {
    // Without the thread, standard error is read after standard output; the search writes
    // at most a line there.
  }
  drain(out.read_end.get(), result.output);
  if (errors_reader.joinable()) {
    errors_reader.join();
  } else {
    drain(err.read_end.get(), result.errors);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) code = 1;
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace quendrel::platform
