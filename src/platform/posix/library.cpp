#include "platform/library.h"

#include <dlfcn.h>
#include <utility>

namespace quendrel::platform {

#if defined(__APPLE__)
const char* const MODULE_SUFFIX = ".dylib";
#else
const char* const MODULE_SUFFIX = ".so";
#endif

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
  // dlopen searches the library path for names without a slash; we only load full paths.
  if (path.find('/') == std::string::npos) return false;
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void SharedLibrary::unload() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace quendrel::platform
