// ReservedMemory: a range of address space reserved once and backed by memory only as far as
// it is committed, so that a buffer can grow to its final size in place. A growing vector
// holds its old and its new block at once while it moves, and keeps up to a growth step of
// capacity it never uses; a buffer in reserved memory does neither.
//
// Not thread-safe: one owner at a time, like any buffer. Move-only; the destructor gives the
// whole range back.
#pragma once

#include <cstddef>
#include <utility>

namespace quendrel::platform {

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ReservedMemory(ReservedMemory&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        reserved_(std::exchange(other.reserved_, 0)),
        committed_(std::exchange(other.committed_, 0)) {}
  ReservedMemory& operator=(ReservedMemory&& other) noexcept {
    if (this != &other) {
      release();
      base_ = std::exchange(other.base_, nullptr);
      reserved_ = std::exchange(other.reserved_, 0);
      committed_ = std::exchange(other.committed_, 0);
    }
    return *this;
  }
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;
  ~ReservedMemory() { release(); }

  // Reserves at least `bytes` of address space, none of it committed. Empty (valid() false)
  // when `bytes` is 0 or the system refuses.
  static ReservedMemory reserve(std::size_t bytes);

  bool valid() const { return base_ != nullptr; }
  char* data() const { return base_; }
  std::size_t reserved() const { return reserved_; }
  // Bytes usable from data(), whole pages; zero-filled when first committed.
  std::size_t committed() const { return committed_; }

  // Makes at least the first `bytes` usable, keeping what the committed part holds. False
  // (nothing changed) past reserved() or when the system refuses the memory.
  bool commit(std::size_t bytes);

 private:
  void release();

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t committed_ = 0;
};

}  // namespace quendrel::platform
