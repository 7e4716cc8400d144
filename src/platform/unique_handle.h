// UniqueHandle: the one move-only owner of every OS and SQLite object in the tree (file
// descriptors, Windows handles, pseudo consoles, attribute lists, loaded libraries, sqlite3
// connections and statements). A Traits type says what "no object" is and how one is released:
//
//   struct FdTraits {
//     using value_type = int;
//     static constexpr int null() noexcept { return -1; }
//     static void close(int fd) noexcept { ::close(fd); }
//   };
//   using UniqueFd = UniqueHandle<FdTraits>;
//
// Traits::close is called exactly once for every non-null value the owner held, by reset()
// or the destructor; release() hands the value back without closing it. Where a close can
// fail and the caller must know (sqlite3_close), the owner's user calls the checked close
// itself on release() and the traits close is the last resort on paths that cannot report.
// Not thread-safe: one owner, one thread at a time, like the object it holds.
#pragma once

#include <utility>

namespace quendrel::platform {

template <typename Traits>
class UniqueHandle {
 public:
  using value_type = typename Traits::value_type;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(value_type value) noexcept : value_(value) {}
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  value_type get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::null(); }
  explicit operator bool() const noexcept { return valid(); }

  // Closes what is held (if anything) and takes `value`.
  void reset(value_type value = Traits::null()) noexcept {
    const value_type old = std::exchange(value_, value);
    if (old != Traits::null()) Traits::close(old);
  }

  // Gives up ownership without closing; the owner is empty afterwards.
  [[nodiscard]] value_type release() noexcept { return std::exchange(value_, Traits::null()); }

 private:
  value_type value_ = Traits::null();
};

}  // namespace quendrel::platform
