#include "platform/library.h"

#include <windows.h>

#include <filesystem>

#include "platform/paths.h"

namespace quendrel::platform {

const char* const MODULE_SUFFIX = ".dll";

void LibraryTraits::close(void* library) noexcept { ::FreeLibrary(static_cast<HMODULE>(library)); }

bool SharedLibrary::load(const std::string& path) {
  unload();
  // A relative name would be resolved through the DLL search order: refuse it.
  // A path without an exact wide form cannot be loaded either.
  std::wstring wide;
  if (path.empty() || !to_wide_path(path, wide) || !std::filesystem::path(wide).is_absolute()) return false;
  library_.reset(reinterpret_cast<void*>(::LoadLibraryW(wide.c_str())));
  return library_.valid();
}

void* SharedLibrary::symbol(const char* name) const {
  if (!library_.valid()) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library_.get()), name));
}

}  // namespace quendrel::platform
