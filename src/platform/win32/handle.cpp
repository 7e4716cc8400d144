#include "platform/win32/handle.h"

namespace quendrel::platform {

void Win32HandleTraits::close(void* handle) noexcept { ::CloseHandle(static_cast<HANDLE>(handle)); }

Pipe make_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, /*lpPipeAttributes=*/nullptr, /*nSize=*/0)) return {};
  return Pipe{UniqueWin32Handle(read_end), UniqueWin32Handle(write_end)};
}

UniqueAttributeList make_attribute_list(DWORD count) {
  SIZE_T size = 0;
  // The first call only reports the size it needs (and fails with ERROR_INSUFFICIENT_BUFFER).
  ::InitializeProcThreadAttributeList(/*lpAttributeList=*/nullptr, count, /*dwFlags=*/0, &size);
  auto list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(
      ::HeapAlloc(::GetProcessHeap(), /*dwFlags=*/0, size));
  if (list == nullptr) return {};
  if (!::InitializeProcThreadAttributeList(list, count, /*dwFlags=*/0, &size)) {
    ::HeapFree(::GetProcessHeap(), /*dwFlags=*/0, list);  // not initialized: nothing to delete
    return {};
  }
  return UniqueAttributeList(list);
}

}  // namespace quendrel::platform
