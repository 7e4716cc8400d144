#include "platform/process_directory.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <string>

#include "platform/win32/handle.h"

namespace quendrel::platform {

namespace {

// Offsets in the 64-bit layouts, which winternl.h leaves as reserved bytes: the PEB's
// ProcessParameters, and RTL_USER_PROCESS_PARAMETERS.CurrentDirectory.DosPath.
constexpr std::size_t PEB_PROCESS_PARAMETERS = 0x20;
constexpr std::size_t PARAMETERS_CURRENT_DIRECTORY = 0x38;
// A current directory is at most MAX_PATH characters in the process parameters.
constexpr USHORT MAX_DIRECTORY_BYTES = 4096;

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

template <typename T>
bool read_remote(HANDLE process, const void* address, T& out) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(process, address, &out, sizeof out, &read) && read == sizeof out;
}

}  // namespace

std::optional<std::string> process_current_directory(std::uint32_t pid) {
  const UniqueWin32Handle process =
      adopt_handle(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, /*bInheritHandle=*/FALSE, pid));
  if (!process) return std::nullopt;
  // ntdll's export, found at run time as the SDK documents (no import library needed).
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto query =
      reinterpret_cast<QueryInformationProcess>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")));
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION info{};
  if (query(process.get(), ProcessBasicInformation, &info, sizeof info, /*ReturnLength=*/nullptr) != 0 ||
      info.PebBaseAddress == nullptr) {
    return std::nullopt;
  }
  const auto* peb = reinterpret_cast<const std::byte*>(info.PebBaseAddress);
  const std::byte* parameters = nullptr;
  if (!read_remote(process.get(), peb + PEB_PROCESS_PARAMETERS, parameters) || parameters == nullptr) return std::nullopt;
  UNICODE_STRING dos_path{};
  if (!read_remote(process.get(), parameters + PARAMETERS_CURRENT_DIRECTORY, dos_path) || dos_path.Buffer == nullptr ||
      dos_path.Length == 0 || dos_path.Length > MAX_DIRECTORY_BYTES || dos_path.Length % 2 != 0) {
    return std::nullopt;
  }
  std::wstring wide(dos_path.Length / 2, L'\0');
  SIZE_T read = 0;
  if (!::ReadProcessMemory(process.get(), dos_path.Buffer, wide.data(), dos_path.Length, &read) ||
      read != dos_path.Length) {
    return std::nullopt;
  }
  // Kept with a trailing backslash there; "C:\" stays a root.
  if (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  const int length = static_cast<int>(wide.size());
  const int count = ::WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, wide.data(), length, out.data(), count, nullptr, nullptr);
  return out;
}

}  // namespace quendrel::platform
