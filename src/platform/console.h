// The user's console: the Windows console devices "CONIN$" and "CONOUT$", or the controlling
// terminal "/dev/tty" on POSIX, opened by name so that redirected standard streams do not
// matter. A Console is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/key_event.h"
#include "platform/terminal_size.h"

namespace quendrel::platform {

enum class WaitResult {
  Input,   // a key record (or terminal bytes) can be read
  Event,   // the event was signalled; consumed by the caller's reset, not by the wait
  Resized, // the terminal changed size (POSIX: SIGWINCH); size() has the new one
  Failed,  // the wait failed, the terminal went away, or a termination signal arrived
};

class Console {
 public:
  virtual ~Console() = default;

  // Writes `bytes` with a single system call where the system allows it. Failures are
  // ignored: the next frame is drawn in full anyway.
  virtual void write(std::string_view bytes) = 0;

  // Blocks without a time-out until input is ready or `event` (may be null) is signalled.
  // Input wins when both are ready.
  virtual WaitResult wait(const Event* event) = 0;

  // Reads one input record. nullopt when the read failed or the record was no key press
  // (a release, mouse, focus or size record, or a broken escape sequence). A size record
  // (Windows) is one of these: the caller looks at size() again after a nullopt.
  virtual std::optional<KeyEvent> read_key() = 0;

  // The size of the visible window now; nullopt when the system cannot tell.
  virtual std::optional<TerminalSize> size() = 0;
};

// Why a console that refuses virtual-terminal output (Windows' legacy console) cannot be used,
// for the user: no prefix, no line end.
inline constexpr const char* VT_OUTPUT_REFUSED =
    "this console does not take virtual-terminal sequences (the legacy console?); "
    "turn off \"Use legacy console\" in its properties";

// Opens the console for a full-screen session. Null when there is none (no console attached,
// no controlling terminal), or when it cannot draw the session: Windows' legacy console
// refuses virtual-terminal sequences, and `refusal` (when given) then says so in one line
// for the user. Nothing is written either way.
// While the object lives, output interprets VT sequences and input arrives key by key:
// Ctrl+C is the character 3 rather than a signal (Windows: processed input off; POSIX: raw
// mode). Destruction restores the saved modes and closes input, then output. On POSIX,
// SIGINT, SIGTERM and SIGHUP end the session (wait() answers Failed) and are raised again,
// with their previous handling, once the modes are restored.
std::unique_ptr<Console> open_console(std::string* refusal = nullptr);

// Opens the console output device for this call only, writes `bytes` with one write and
// closes it. True when every byte was written; false when there is no console.
bool write_console_device(std::string_view bytes);

}  // namespace quendrel::platform
