// Turns the bytes a POSIX terminal sends into key events. Pure and portable: it takes a byte
// buffer and answers whether it starts with a complete key, with a sequence still waiting for
// its remaining bytes, or with a broken sequence, and how many bytes that was. The caller
// keeps the unconsumed bytes for the next call. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/key_event.h"

namespace quendrel::platform {

// How long a lone ESC waits for the rest of an escape sequence before it counts as the
// Escape key.
inline constexpr int ESCAPE_TIMEOUT_MS = 50;

// Longest escape sequence we wait for; anything longer is dropped as broken.
inline constexpr std::size_t MAX_ESCAPE_SEQUENCE = 32;

enum class DecodeStatus {
  Complete,  // `key` holds a key made of the first `consumed` bytes
  Partial,   // the buffer ends inside an escape sequence; wait for more bytes (consumed is 0)
  Invalid,   // the first `consumed` bytes are a broken sequence that yields no key; drop them
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Partial;
  std::size_t consumed = 0;
  KeyEvent key;
};

// Decodes the first key of `bytes`. An empty buffer is Partial.
// `timed_out` says that no byte followed the buffer within ESCAPE_TIMEOUT_MS: a lone ESC then
// becomes the Escape key, and any other unfinished sequence is dropped as Invalid (so a
// sequence split by a slow link never ends the picker).
//
// CR and LF are Return, DEL and BS are Backspace, TAB is Tab, 0x03 is character 3 (Ctrl+C);
// CSI or SS3 A/B/C/D/H/F are Up/Down/Right/Left/Home/End whatever their parameters; CSI
// 1~ and 7~ are Home, 4~ and 8~ End, 5~ Page Up, 6~ Page Down, 3~ Delete; every other escape
// sequence, and ESC followed by another byte (Alt+key), is a key with no character; ESC ESC
// is an Escape key followed by whatever the second ESC starts. A well-formed UTF-8 sequence
// is one key with that Unicode character (and no ASCII character); until its last byte
// arrives it is Partial, and dropped as Invalid when the time-out passes first. Other bytes
// are the character they hold, with no virtual key.
DecodeResult decode_key(std::string_view bytes, bool timed_out = false);

}  // namespace quendrel::platform
