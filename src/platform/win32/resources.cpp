#include "platform/resources.h"

#include <windows.h>

namespace quendrel::platform {

std::string_view embedded_resource(int id) {
  // A null name gives the executable itself, not the DLL this code may be linked into.
  HMODULE module = ::GetModuleHandleA(/*lpModuleName=*/nullptr);
  if (module == nullptr) return {};
  HRSRC info = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (info == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, info);
  if (loaded == nullptr) return {};
  const DWORD size = ::SizeofResource(module, info);
  // Resource memory stays mapped with the image; it is never freed or unlocked.
  const void* data = ::LockResource(loaded);
  if (data == nullptr || size == 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

}  // namespace quendrel::platform
