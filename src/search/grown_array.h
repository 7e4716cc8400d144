// GrownArray<T>: an array of trivially copyable values that grows in place, in address space
// reserved for its greatest size at the first growth. The in-memory copy of the history keeps
// its large arrays in these: a vector that grows holds the old and the new block at once while
// it moves (the peak of the whole copy), and keeps a growth step of capacity it never fills;
// here only the pages written are resident.
//
// Not thread-safe: one owner at a time. Growth fails (false, nullptr) past `max_size` or when
// the system refuses the memory; the array is then unchanged.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/reserved_memory.h"

namespace quendrel {

template <typename T>
class GrownArray {
  static_assert(std::is_trivially_copyable_v<T>, "kept in raw memory");

 public:
  explicit GrownArray(std::size_t max_size) : max_size_(max_size) {}
  GrownArray(GrownArray&& other) noexcept
      : max_size_(other.max_size_), size_(std::exchange(other.size_, 0)), memory_(std::move(other.memory_)) {}
  GrownArray& operator=(GrownArray&& other) noexcept {
    max_size_ = other.max_size_;
    size_ = std::exchange(other.size_, 0);
    memory_ = std::move(other.memory_);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t max_size() const { return max_size_; }
  T* data() { return reinterpret_cast<T*>(memory_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(memory_.data()); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  // Bytes committed: an upper bound of what the array holds resident.
  std::size_t memory_bytes() const { return memory_.committed(); }

  // The `n` elements added at the end, zero-filled, or nullptr.
  T* extend(std::size_t n) {
    if (n > max_size_ - size_) return nullptr;
    const std::size_t bytes = (size_ + n) * sizeof(T);
    if (bytes > memory_.committed()) {
      if (!memory_.valid()) {
        memory_ = platform::ReservedMemory::reserve(max_size_ * sizeof(T));
        if (!memory_.valid()) return nullptr;
      }
      // Committing a step ahead keeps system calls few; pages not yet written cost nothing.
      const std::size_t step = bytes + bytes / 8 + COMMIT_STEP;
      if (!memory_.commit(step < memory_.reserved() ? step : memory_.reserved()) ||
          bytes > memory_.committed()) {
        return nullptr;
      }
    }
    T* added = data() + size_;
    size_ += n;
    return added;
  }

  bool push_back(const T& value) {
    T* slot = extend(1);
    if (slot == nullptr) return false;
    *slot = value;
    return true;
  }

 private:
  static constexpr std::size_t COMMIT_STEP = std::size_t{1} << 18;

  std::size_t max_size_;
  std::size_t size_ = 0;
  platform::ReservedMemory memory_;
};

}  // namespace quendrel
