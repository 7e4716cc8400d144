#include "platform/library.h"

#include <dlfcn.h>

namespace quendrel::platform {

#if defined(__APPLE__)
const char* const MODULE_SUFFIX = ".dylib";
#else
const char* const MODULE_SUFFIX = ".so";
#endif

void LibraryTraits::close(void* library) noexcept { ::dlclose(library); }

bool SharedLibrary::load(const std::string& path) {
  unload();
  // dlopen searches the library path for names without a slash; we only load full paths.
  if (path.find('/') == std::string::npos) return false;
  library_.reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  return library_.valid();
}

void* SharedLibrary::symbol(const char* name) const {
  if (!library_.valid()) return nullptr;
  return ::dlsym(library_.get(), name);
}

}  // namespace quendrel::platform
