// Shared libraries loaded at run time by full path.
// A SharedLibrary object is used by one thread at a time.
#pragma once

#include <string>

#include "platform/os_handles.h"

namespace quendrel::platform {

// File name suffix of a loadable module on this platform (".dll", ".so" or ".dylib").
extern const char* const MODULE_SUFFIX;

// Owns one loaded library; unloads it when destroyed. Move-only.
class SharedLibrary {
 public:
  // Loads the library at `path`, which must be a full path: the system's search order is
  // never consulted. Unloads what was held before. False when the library cannot be loaded.
  bool load(const std::string& path);

  // The address of the exported symbol `name`, or null when it is missing or nothing is loaded.
  void* symbol(const char* name) const;

  bool loaded() const { return library_.valid(); }

  // Unloads the library if one is loaded.
  void unload() { library_.reset(); }

 private:
  UniqueLibrary library_;
};

}  // namespace quendrel::platform
