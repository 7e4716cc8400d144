// The Windows owners of the platform layer, all over UniqueHandle: kernel handles
// (UniqueWin32Handle, declared in platform/os_handles.h), pseudo consoles, process/thread
// attribute lists, memory blocks and windows. Same thread-safety as UniqueHandle.
#pragma once

#include <windows.h>

#include "platform/os_handles.h"

namespace quendrel::platform {

// Takes a handle from a call that reports failure as INVALID_HANDLE_VALUE (CreateFile) or
// null (most others); either way the owner is empty then.
inline UniqueWin32Handle adopt_handle(HANDLE handle) {
  return UniqueWin32Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Both ends of an anonymous pipe; empty owners on failure.
struct Pipe {
  UniqueWin32Handle read_end;
  UniqueWin32Handle write_end;
};
Pipe make_pipe();

// An HPCON. Named here: the toolchain's headers declare it only for newer target versions.
using PseudoConsole = void*;

// ClosePseudoConsole is looked up at run time (it exists from Windows 10 1809 on); an owner
// holds a console only once the lookup succeeded. Before Windows 11 24H2 the close waits
// until the console's output is drained: never close from the thread that reads it.
struct PseudoConsoleTraits {
  using value_type = PseudoConsole;
  static constexpr PseudoConsole null() noexcept { return nullptr; }
  static void close(PseudoConsole console) noexcept;
};
using UniquePseudoConsole = UniqueHandle<PseudoConsoleTraits>;

// A PROC_THREAD_ATTRIBUTE_LIST that InitializeProcThreadAttributeList succeeded on, in
// memory from the process heap: closing deletes the list, then frees the memory.
struct AttributeListTraits {
  using value_type = LPPROC_THREAD_ATTRIBUTE_LIST;
  static constexpr LPPROC_THREAD_ATTRIBUTE_LIST null() noexcept { return nullptr; }
  static void close(LPPROC_THREAD_ATTRIBUTE_LIST list) noexcept {
    ::DeleteProcThreadAttributeList(list);
    ::HeapFree(::GetProcessHeap(), /*dwFlags=*/0, list);
  }
};
using UniqueAttributeList = UniqueHandle<AttributeListTraits>;

// Memory that the security functions hand back from LocalAlloc (descriptors, SID strings).
struct LocalMemoryTraits {
  using value_type = HLOCAL;
  static constexpr HLOCAL null() noexcept { return nullptr; }
  static void close(HLOCAL memory) noexcept { ::LocalFree(memory); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

// Movable memory from GlobalAlloc (clipboard data): ours until the clipboard takes it.
struct GlobalMemoryTraits {
  using value_type = HGLOBAL;
  static constexpr HGLOBAL null() noexcept { return nullptr; }
  static void close(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
};
using UniqueGlobalMemory = UniqueHandle<GlobalMemoryTraits>;

// A window of ours (the clipboard's message-only owner).
struct WindowTraits {
  using value_type = HWND;
  static constexpr HWND null() noexcept { return nullptr; }
  static void close(HWND window) noexcept { ::DestroyWindow(window); }
};
using UniqueWindow = UniqueHandle<WindowTraits>;

// An attribute list with room for `count` attributes, initialized; empty on failure.
UniqueAttributeList make_attribute_list(DWORD count);

}  // namespace quendrel::platform
