// Whether cmd.exe runs a command: Windows tells nothing like a terminal's foreground process
// group, so the shell's children are looked for. Programs of the GUI subsystem are left out:
// `start notepad` hands the console back to cmd.exe at once while notepad lives on.

#include "platform/pseudo_terminal.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <string>

#include "platform/win32/handle.h"

namespace quendrel::platform {

namespace {

constexpr WORD CONSOLE_SUBSYSTEM = 3;  // IMAGE_SUBSYSTEM_WINDOWS_CUI

bool read_at(HANDLE file, std::uint32_t offset, void* buffer, DWORD size) {
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD got = 0;
  return ::ReadFile(file, buffer, size, &got, &at) && got == size;
}

// The subsystem named in the executable's PE header; 0 when it cannot be read.
WORD image_subsystem(DWORD process_id) {
  UniqueWin32Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, /*bInheritHandle=*/FALSE, process_id));
  if (!process.valid()) return 0;
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process.get(), /*dwFlags=*/0, path.data(), &length)) return 0;
  path.resize(length);
  UniqueWin32Handle image = adopt_handle(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
  if (!image.valid()) return 0;
  // The DOS header gives where the PE header is; the subsystem sits at the same place in
  // the optional header of 32-bit and 64-bit images: signature 4, file header 20, then 68.
  std::uint32_t pe_offset = 0;
  WORD subsystem = 0;
  if (!read_at(image.get(), 0x3C, &pe_offset, sizeof pe_offset) || pe_offset > (1u << 20) ||
      !read_at(image.get(), pe_offset + 4 + 20 + 68, &subsystem, sizeof subsystem)) {
    return 0;
  }
  return subsystem;
}

std::uint64_t creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool alive_and_younger_than(DWORD process_id, std::uint64_t shell_created) {
  UniqueWin32Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, /*bInheritHandle=*/FALSE, process_id));
  if (!process.valid()) return true;  // not ours to inspect: it counts as running
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return false;
  // A process whose parent id is the shell's only by reuse of an old parent's id is older.
  return shell_created == 0 || creation_time(process.get()) >= shell_created;
}

}  // namespace

bool PseudoTerminal::command_running() const {
  const DWORD shell = process_id();
  if (shell == 0) return false;
  std::uint64_t shell_created = 0;
  {
    UniqueWin32Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, /*bInheritHandle=*/FALSE, shell));
    if (process.valid()) shell_created = creation_time(process.get());
  }
  UniqueWin32Handle snapshot = adopt_handle(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, /*th32ProcessID=*/0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != shell || entry.th32ProcessID == shell) continue;
    if (!alive_and_younger_than(entry.th32ProcessID, shell_created)) continue;
    // One whose image cannot be read counts as a console program: keys go to what runs.
    const WORD subsystem = image_subsystem(entry.th32ProcessID);
    if (subsystem == 0 || subsystem == CONSOLE_SUBSYSTEM) return true;
  }
  return false;
}

}  // namespace quendrel::platform
