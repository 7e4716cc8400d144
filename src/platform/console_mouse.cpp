/*
 * Encodes console mouse records as xterm SGR reports, and follows the private-mode requests that
 * set how much mouse input a program wants. The encoder remembers the three button bits between
 * calls and compares each record's held buttons with them to find presses and releases.
 * mouse_tracking_after keeps no state: the caller feeds each request through it and passes the
 * result to encode.
 */
#include "platform/console_mouse.h"

#include <algorithm>
#include <charconv>

#include "platform/console_keys.h"

namespace quendrel::platform {

namespace {

// xterm's button numbers, in the order of the console's button bits.
struct Button {
  std::uint32_t bit;
  int number;
};
// Ordered left, middle, right, so the first match in a search is the lowest xterm button number.
constexpr Button BUTTONS[] = {
    {mouse_record::LEFT_BUTTON, 0},
    {mouse_record::MIDDLE_BUTTON, 1},
    {mouse_record::RIGHT_BUTTON, 2},
};
constexpr std::uint32_t BUTTON_BITS =
    mouse_record::LEFT_BUTTON | mouse_record::MIDDLE_BUTTON | mouse_record::RIGHT_BUTTON;
constexpr int MOTION = 32;
constexpr int NO_BUTTON = 3;
constexpr int WHEEL_UP = 64;     // and 65 down
constexpr int WHEEL_LEFT = 66;   // and 67 right

// Example: Shift with Ctrl and Alt gives 4 | 16 | 8 = 28, added to button 0 for a left press.
int modifiers(std::uint32_t control_state) {
  int bits = 0;
  if (control_state & control_key::SHIFT) bits |= 4;
  if (control_state & control_key::ALT) bits |= 8;
  if (control_state & control_key::CTRL) bits |= 16;
  return bits;
}

// Negative cells clamp to 0 before the 1-based shift. Example: column 9 becomes 10, and column -2
// becomes 1.
void report(int button, const ConsoleMouseRecord& record, bool release, std::string& out) {
  out += "\x1b[<";
  out += std::to_string(button | modifiers(record.control_state));
  out += ';';
  out += std::to_string(std::max(record.column, 0) + 1);
  out += ';';
  out += std::to_string(std::max(record.row, 0) + 1);
  out += release ? 'm' : 'M';
}

}  // namespace

void ConsoleMouseEncoder::encode(const ConsoleMouseRecord& record, MouseTracking tracking, std::string& out) {
  const bool wheel = (record.event_flags & (mouse_record::WHEELED | mouse_record::HORIZONTALLY_WHEELED)) != 0;
  if (wheel) {
    // The distance is signed: forward (up) or right is positive.
    const auto distance = static_cast<std::int16_t>(record.button_state >> 16);
    if (tracking == MouseTracking::Off || distance == 0) return;
    const int base = (record.event_flags & mouse_record::WHEELED) ? WHEEL_UP : WHEEL_LEFT;
    // Vertical: positive gives 64 and negative gives 65. Horizontal: negative gives 66 and
    // positive gives 67.
    const bool second = (record.event_flags & mouse_record::WHEELED) ? distance < 0 : distance > 0;
    report(base + (second ? 1 : 0), record, /*release=*/false, out);
    return;
  }
  const std::uint32_t held = record.button_state & BUTTON_BITS;
  // Example: left held before and left with right held now gives a changed value of the right bit
  // only, so only a right press is reported.
  const std::uint32_t changed = held ^ buttons_;
  // The state is stored before the Off check, so a button pressed while tracking is off is not
  // reported as new later.
  buttons_ = held;
  if (tracking == MouseTracking::Off) return;
  // A record that changes buttons reports only those changes, even when MOVED is also set. A
  // double click arrives as a change from 0 and so reports a press.
  if (changed != 0) {
    for (const Button& button : BUTTONS)
      if (changed & button.bit) report(button.number, record, /*release=*/(held & button.bit) == 0, out);
    return;
  }
  if ((record.event_flags & mouse_record::MOVED) == 0) return;
  // Drag and Motion both pass the >= test, because the enum is declared in increasing order.
  if (held != 0 && tracking >= MouseTracking::Drag) {
    // The search always finds a button, because held is nonzero and holds only bits from BUTTONS.
    const auto lowest = std::find_if(std::begin(BUTTONS), std::end(BUTTONS),
                                     [held](const Button& b) { return (held & b.bit) != 0; });
    report(lowest->number + MOTION, record, /*release=*/false, out);
  } else if (held == 0 && tracking == MouseTracking::Motion) {
    report(NO_BUTTON + MOTION, record, /*release=*/false, out);
  }
}

MouseTracking mouse_tracking_after(MouseTracking now, std::string_view params, bool set) {
  MouseTracking after = now;
  while (!params.empty()) {
    // find gives npos on the last parameter, and min turns that into its length.
    const std::size_t end = std::min(params.find(';'), params.size());
    int mode = 0;
    const std::string_view param = params.substr(0, end);
    // A parameter counts only if the whole of it parses: empty or non-numeric pieces are skipped,
    // and a number such as 10000 parses but matches no case.
    if (std::from_chars(param.data(), param.data() + param.size(), mode).ptr == param.data() + param.size()) {
      switch (mode) {
        case 1000: after = set ? MouseTracking::Buttons : MouseTracking::Off; break;
        case 1002: after = set ? MouseTracking::Drag : MouseTracking::Off; break;
        case 1003: after = set ? MouseTracking::Motion : MouseTracking::Off; break;
        default: break;
      }
    }
    // The step skips the ';'. The min keeps the last parameter from stepping past the end.
    params.remove_prefix(std::min(end + 1, params.size()));
  }
  return after;
}

}  // namespace quendrel::platform
