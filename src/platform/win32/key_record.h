// A console KEY_EVENT_RECORD in the portable form the key tables take. Thread-safe.
#pragma once

#include <windows.h>

#include "platform/console_keys.h"

namespace quendrel::platform {

inline ConsoleKeyRecord key_record(const KEY_EVENT_RECORD& key) {
  return ConsoleKeyRecord{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                          static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState,
                          key.wVirtualScanCode};
}

}  // namespace quendrel::platform
