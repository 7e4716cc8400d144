// The owners that interface headers keep as members: an open file or event (a HANDLE on
// Windows, a descriptor on POSIX) and a loaded library (an HMODULE or a dlopen handle).
// No OS header may be included here, so the values are spelled as the OS defines them (HANDLE
// and HMODULE are pointers, a descriptor is an int) and each close is defined once, in the
// OS's folder (win32/handle.cpp, posix/fd.cpp, and library.cpp for libraries).
// Same thread-safety as UniqueHandle.
#pragma once

#include "platform/unique_handle.h"

namespace quendrel::platform {

#ifdef _WIN32
// Null is "no handle"; callers turn INVALID_HANDLE_VALUE results into null when they adopt one.
struct Win32HandleTraits {
  using value_type = void*;
  static constexpr void* null() noexcept { return nullptr; }
  static void close(void* handle) noexcept;  // CloseHandle
};
using UniqueWin32Handle = UniqueHandle<Win32HandleTraits>;
using UniqueOsHandle = UniqueWin32Handle;
#else
struct FdTraits {
  using value_type = int;
  static constexpr int null() noexcept { return -1; }
  static void close(int fd) noexcept;  // close(2)
};
using UniqueFd = UniqueHandle<FdTraits>;
using UniqueOsHandle = UniqueFd;
#endif

struct LibraryTraits {
  using value_type = void*;
  static constexpr void* null() noexcept { return nullptr; }
  static void close(void* library) noexcept;  // FreeLibrary or dlclose
};
using UniqueLibrary = UniqueHandle<LibraryTraits>;

}  // namespace quendrel::platform
