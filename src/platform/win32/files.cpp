#include "platform/files.h"

#include <windows.h>

#include <utility>

namespace quendrel::platform {

SharedReadFile::~SharedReadFile() { close(); }

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool SharedReadFile::open(const std::string& path) {
  close();
  // Full sharing: the shell may append to, truncate, rename or delete the file meanwhile.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           /*hTemplateFile=*/nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Pipes and devices have no size and may block a read: only disk files are history.
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
    ::CloseHandle(h);
    return false;
  }
  handle_ = h;
  size_ = size.QuadPart;
  return true;
}

void SharedReadFile::close() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
  size_ = 0;
}

bool SharedReadFile::is_open() const { return handle_ != nullptr; }

std::int64_t SharedReadFile::read_at(void* buffer, std::int64_t length, std::int64_t offset) {
  if (handle_ == nullptr || offset < 0 || length < 0) return -1;
  if (length == 0) return 0;
  const DWORD count = length > 0xFFFFFFFFLL ? 0xFFFFFFFFUL : static_cast<DWORD>(length);
  // A synchronous handle with an OVERLAPPED offset is a positioned read.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFULL);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(static_cast<HANDLE>(handle_), buffer, count, &got, &at)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::int64_t>(got);
}

}  // namespace quendrel::platform
