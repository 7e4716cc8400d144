#include "platform/machine.h"

#include <windows.h>

#include <string>

namespace quendrel::platform {

std::string machine_name() {
  // The DNS host name keeps the case the user gave the machine, unlike the NetBIOS name
  // (upper case, cut at 15 characters), and is what `hostname` prints.
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, /*lpBuffer=*/nullptr, &size);
  if (size == 0) return {};
  std::wstring wide(size, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, wide.data(), &size)) return {};
  wide.resize(size);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, wide.data(), length, nullptr, 0,
                                          /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  if (bytes <= 0) return {};
  std::string name(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, wide.data(), length, name.data(), bytes,
                        /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  return name;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

}  // namespace quendrel::platform
