#include "platform/library.h"

#include <windows.h>

#include <filesystem>
#include <utility>

#include "platform/paths.h"

namespace quendrel::platform {

const char* const MODULE_SUFFIX = ".dll";

SharedLibrary::~SharedLibrary() { unload(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool SharedLibrary::load(const std::string& path) {
  unload();
  // A relative name would be resolved through the DLL search order: refuse it.
  // A path without an exact wide form cannot be loaded either.
  std::wstring wide;
  if (path.empty() || !to_wide_path(path, wide) || !std::filesystem::path(wide).is_absolute()) return false;
  handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::unload() {
  if (handle_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

}  // namespace quendrel::platform
