#include "platform/reserved_memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace quendrel::platform {

namespace {

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

ReservedMemory ReservedMemory::reserve(std::size_t bytes) {
  ReservedMemory memory;
  if (bytes == 0 || bytes > SIZE_MAX - page_size()) return memory;
  const std::size_t size = round_up(bytes, page_size());
  // Inaccessible and not counted against the commit limit until commit() opens it.
  void* base = ::mmap(/*addr=*/nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      /*fd=*/-1, /*offset=*/0);
  if (base == MAP_FAILED) return memory;
  memory.base_ = static_cast<char*>(base);
  memory.reserved_ = size;
  return memory;
}

bool ReservedMemory::commit(std::size_t bytes) {
  if (bytes <= committed_) return true;
  if (bytes > reserved_) return false;
  const std::size_t size = round_up(bytes, page_size());
  if (::mprotect(base_ + committed_, size - committed_, PROT_READ | PROT_WRITE) != 0) return false;
  committed_ = size;
  return true;
}

void ReservedMemory::release() {
  if (base_ != nullptr) ::munmap(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = 0;
}

}  // namespace quendrel::platform
