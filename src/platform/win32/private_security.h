// The protected security descriptor that platform/private_files.h describes (full control for
// the current user, SYSTEM and Administrators only), ready for CreateFileW and
// CreateDirectoryW. Internal to the Windows platform files. Not thread-safe: one owner.
#pragma once

#include <windows.h>

#include "platform/win32/handle.h"

namespace quendrel::platform {

class PrivateSecurity {
 public:
  // With `for_folder` the entries are inherited by the files and folders made inside.
  explicit PrivateSecurity(bool for_folder);

  // The attributes to create with; null when the descriptor could not be built (the process
  // token unreadable), and then nothing should be created: default rights are what this
  // exists to avoid. Valid while this object lives.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  UniqueLocalMemory descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace quendrel::platform
