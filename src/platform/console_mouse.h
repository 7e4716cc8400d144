// The mouse records of a Windows console input buffer, turned into the mouse reports a
// terminal sends (xterm's SGR form, "ESC [ < b ; x ; y M" for a press or motion, "... m" for a
// release), for a program in a pseudo console that asked for the mouse: the pseudo console
// reads exactly that form and gives its program the records back. Portable and pure, so that
// the tables are checked on every platform; the Windows console code fills a
// ConsoleMouseRecord from each MOUSE_EVENT_RECORD.
//
// A console record carries the buttons held now, not the button that changed: the encoder
// keeps the previous state to tell presses from releases.
//
// Not thread-safe: an encoder belongs to the one reader of one input buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quendrel::platform {

// How much of the mouse a program asked for ("ESC [ ? 1000 h", 1002, 1003), as xterm defines
// it: nothing, presses and releases, those and motion with a button held, all motion.
enum class MouseTracking { Off, Buttons, Drag, Motion };

// The button, flag and wheel bits of a MOUSE_EVENT_RECORD that matter here.
namespace mouse_record {
inline constexpr std::uint32_t LEFT_BUTTON = 0x0001;    // FROM_LEFT_1ST_BUTTON_PRESSED
inline constexpr std::uint32_t RIGHT_BUTTON = 0x0002;   // RIGHTMOST_BUTTON_PRESSED
inline constexpr std::uint32_t MIDDLE_BUTTON = 0x0004;  // FROM_LEFT_2ND_BUTTON_PRESSED
inline constexpr std::uint32_t MOVED = 0x0001;          // dwEventFlags
inline constexpr std::uint32_t DOUBLE_CLICKED = 0x0002;  // not DOUBLE_CLICK: a macro of windows.h
inline constexpr std::uint32_t WHEELED = 0x0004;
inline constexpr std::uint32_t HORIZONTALLY_WHEELED = 0x0008;
}  // namespace mouse_record

struct ConsoleMouseRecord {
  // The cell, 0-based within the visible window (the console gives buffer coordinates; the
  // caller subtracts the window's origin, as the pseudo console's screen is the window).
  int column = 0;
  int row = 0;
  std::uint32_t button_state = 0;  // buttons held; for a wheel, the signed distance in the high word
  std::uint32_t control_state = 0;  // dwControlKeyState: Shift, Alt, Ctrl
  std::uint32_t event_flags = 0;
};

class ConsoleMouseEncoder {
 public:
  // Appends the reports `record` stands for under `tracking`: a press or a release for each
  // of the three buttons whose state changed, a wheel step as the press of button 64 to 67,
  // motion (with the lowest held button, or none) where the tracking asks for it. Nothing
  // under Off; the button state is followed all the same, so that a press seen before the
  // program asked is not reported as a second press later.
  void encode(const ConsoleMouseRecord& record, MouseTracking tracking, std::string& out);

 private:
  std::uint32_t buttons_ = 0;  // the three button bits as last seen
};

// The tracking that the private-mode request "ESC [ ? <params> h|l" leaves, starting from
// `now`: setting 1000, 1002 or 1003 chooses that tracking (the last one named wins), resetting
// any of them ends tracking; other modes (1006, the encoding, among them) change nothing.
MouseTracking mouse_tracking_after(MouseTracking now, std::string_view params, bool set);

}  // namespace quendrel::platform
