#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <utility>

#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

namespace quendrel::platform {

bool SharedReadFile::open(const std::string& path) {
  close();
  std::wstring wide;
  if (!to_wide(path, wide)) return false;
  // Full sharing: the shell may append to, truncate, rename or delete the file meanwhile.
  UniqueWin32Handle file = adopt_handle(::CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
      /*hTemplateFile=*/nullptr));
  if (!file.valid()) return false;
  // Pipes and devices have no size and may block a read: only disk files are history.
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size))
    return false;
  FILETIME written{};
  modified_ns_.reset();
  if (::GetFileTime(file.get(), /*lpCreationTime=*/nullptr, /*lpLastAccessTime=*/nullptr, &written)) {
    // 100-nanosecond steps since 1601-01-01; the Unix epoch is 11644473600 s later.
    constexpr std::int64_t EPOCH_DIFFERENCE = 116444736000000000LL;
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                                  written.dwLowDateTime);
    modified_ns_ = (ticks - EPOCH_DIFFERENCE) * 100;
  }
  file_ = std::move(file);
  size_ = size.QuadPart;
  return true;
}

std::int64_t SharedReadFile::read_at(void* buffer, std::int64_t length, std::int64_t offset) {
  if (!file_.valid() || offset < 0 || length < 0) return -1;
  if (length == 0) return 0;
  const DWORD count = length > 0xFFFFFFFFLL ? 0xFFFFFFFFUL : static_cast<DWORD>(length);
  // A synchronous handle with an OVERLAPPED offset is a positioned read.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFULL);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(file_.get(), buffer, count, &got, &at)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::int64_t>(got);
}

std::FILE* open_file(const std::string& path, const char* mode) {
  std::wstring wide_path;
  std::wstring wide_mode;
  if (!to_wide(path, wide_path) || !to_wide(mode, wide_mode)) {
    errno = EILSEQ;
    return nullptr;
  }
  return ::_wfopen(wide_path.c_str(), wide_mode.c_str());
}

}  // namespace quendrel::platform
