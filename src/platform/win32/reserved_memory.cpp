#include "platform/reserved_memory.h"

#include <cstdint>

#include <windows.h>

namespace quendrel::platform {

namespace {

// VirtualAlloc reserves in units of the allocation granularity and commits whole pages.
std::size_t page_size() {
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return size;
}

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

ReservedMemory ReservedMemory::reserve(std::size_t bytes) {
  ReservedMemory memory;
  if (bytes == 0 || bytes > SIZE_MAX - page_size()) return memory;
  const std::size_t size = round_up(bytes, page_size());
  void* base = ::VirtualAlloc(/*lpAddress=*/nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (base == nullptr) return memory;
  memory.base_ = static_cast<char*>(base);
  memory.reserved_ = size;
  return memory;
}

bool ReservedMemory::commit(std::size_t bytes) {
  if (bytes <= committed_) return true;
  if (bytes > reserved_) return false;
  const std::size_t size = round_up(bytes, page_size());
  if (::VirtualAlloc(base_ + committed_, size - committed_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    return false;
  }
  committed_ = size;
  return true;
}

void ReservedMemory::release() {
  if (base_ != nullptr) ::VirtualFree(base_, /*dwSize=*/0, MEM_RELEASE);
  base_ = nullptr;
  reserved_ = committed_ = 0;
}

}  // namespace quendrel::platform
