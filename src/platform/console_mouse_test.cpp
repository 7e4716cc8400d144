/*
 * Checks the mouse encoder and the private-mode follower against tables of synthetic records,
 * comparing exact report strings. Every case starts from a new encoder, because the encoder
 * remembers the held buttons between records. One test shows that a press made while tracking is
 * off is not reported again once tracking starts.
 */
#include "platform/console_mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_keys.h"

namespace quendrel::platform {
namespace {

using mouse_record::DOUBLE_CLICKED;
using mouse_record::HORIZONTALLY_WHEELED;
using mouse_record::LEFT_BUTTON;
using mouse_record::MIDDLE_BUTTON;
using mouse_record::MOVED;
using mouse_record::RIGHT_BUTTON;
using mouse_record::WHEELED;

// The arguments take flags before control, while the struct stores control before flags.
ConsoleMouseRecord at(int column, int row, std::uint32_t buttons, std::uint32_t flags = 0, std::uint32_t control = 0) {
  return {column, row, buttons, control, flags};
}
// A wheel record: the signed distance in the high word, as the console puts it.
ConsoleMouseRecord wheel(int distance, std::uint32_t flags = WHEELED) {
  // Example: -120 becomes 0xFF88 in the high word, which encode reads back as -120.
  return {0, 0, static_cast<std::uint32_t>(static_cast<std::uint16_t>(distance)) << 16, 0, flags};
}

struct EncodeCase {
  const char* name;
  MouseTracking tracking;
  std::vector<ConsoleMouseRecord> records;
  std::string reports;
};

TEST(ConsoleMouseEncoder, ReportsWhatATerminalWouldSend) {
  const std::vector<EncodeCase> cases = {
      {"left click, 1-based cells", MouseTracking::Buttons, {at(0, 0, LEFT_BUTTON), at(0, 0, 0)},
       "\x1b[<0;1;1M\x1b[<0;1;1m"},
      {"middle and right keep xterm's numbers", MouseTracking::Buttons,
       {at(9, 4, MIDDLE_BUTTON), at(9, 4, 0), at(2, 3, RIGHT_BUTTON), at(2, 3, 0)},
       "\x1b[<1;10;5M\x1b[<1;10;5m\x1b[<2;3;4M\x1b[<2;3;4m"},
      {"a second button pressed while the first is held", MouseTracking::Buttons,
       {at(1, 1, LEFT_BUTTON), at(1, 1, LEFT_BUTTON | RIGHT_BUTTON), at(1, 1, LEFT_BUTTON), at(1, 1, 0)},
       "\x1b[<0;2;2M\x1b[<2;2;2M\x1b[<2;2;2m\x1b[<0;2;2m"},
      {"double click is a second press", MouseTracking::Buttons,
       {at(4, 0, LEFT_BUTTON), at(4, 0, 0), at(4, 0, LEFT_BUTTON, DOUBLE_CLICKED), at(4, 0, 0)},
       "\x1b[<0;5;1M\x1b[<0;5;1m\x1b[<0;5;1M\x1b[<0;5;1m"},
      {"modifiers", MouseTracking::Buttons,
       {at(0, 0, LEFT_BUTTON, 0, control_key::SHIFT | control_key::LEFT_CTRL | control_key::RIGHT_ALT)},
       "\x1b[<28;1;1M"},
      {"wheel up, down, left, right", MouseTracking::Buttons,
       {wheel(120), wheel(-120), wheel(-120, HORIZONTALLY_WHEELED), wheel(120, HORIZONTALLY_WHEELED)},
       "\x1b[<64;1;1M\x1b[<65;1;1M\x1b[<66;1;1M\x1b[<67;1;1M"},
      {"motion without a button is not asked by button tracking", MouseTracking::Buttons,
       {at(3, 3, 0, MOVED), at(3, 3, LEFT_BUTTON), at(4, 3, LEFT_BUTTON, MOVED)}, "\x1b[<0;4;4M"},
      {"drag with the lowest held button", MouseTracking::Drag,
       {at(3, 3, 0, MOVED), at(3, 3, RIGHT_BUTTON), at(4, 3, RIGHT_BUTTON, MOVED)},
       "\x1b[<2;4;4M\x1b[<34;5;4M"},
      {"all motion", MouseTracking::Motion, {at(7, 1, 0, MOVED)}, "\x1b[<35;8;2M"},
      {"negative cells (above the window) clamp to the first", MouseTracking::Buttons,
       {at(-2, -1, LEFT_BUTTON)}, "\x1b[<0;1;1M"},
      {"nothing while tracking is off", MouseTracking::Off,
       {at(0, 0, LEFT_BUTTON), at(0, 0, 0, MOVED), wheel(120)}, ""},
  };
  // A new encoder per case keeps buttons held at the end of one case from turning the next case's
  // presses into releases.
  for (const EncodeCase& c : cases) {
    ConsoleMouseEncoder encoder;
    std::string out;
    for (const ConsoleMouseRecord& record : c.records) encoder.encode(record, c.tracking, out);
    EXPECT_EQ(out, c.reports) << c.name;
  }
}

// The press under Off only records the button. Under Drag, the move then reports 0 + 32 = 32 as
// motion with the left button, and the release reports 0 with 'm'.
TEST(ConsoleMouseEncoder, AButtonHeldWhenTrackingBeganIsNotPressedTwice) {
  ConsoleMouseEncoder encoder;
  std::string out;
  encoder.encode(at(0, 0, LEFT_BUTTON), MouseTracking::Off, out);
  encoder.encode(at(1, 0, LEFT_BUTTON, MOVED), MouseTracking::Drag, out);
  encoder.encode(at(1, 0, 0), MouseTracking::Drag, out);
  EXPECT_EQ(out, "\x1b[<32;2;1M\x1b[<0;2;1m");
}

TEST(MouseTrackingAfter, FollowsThePrivateModes) {
  struct Case {
    MouseTracking now;
    const char* params;
    bool set;
    MouseTracking after;
  };
  // The last row has empty pieces, a non-numeric piece and an unknown number, and none of them
  // changes the tracking.
  const Case cases[] = {
      {MouseTracking::Off, "1000", true, MouseTracking::Buttons},
      {MouseTracking::Off, "1002", true, MouseTracking::Drag},
      {MouseTracking::Off, "1003;1006", true, MouseTracking::Motion},
      {MouseTracking::Off, "1006;1000", true, MouseTracking::Buttons},
      {MouseTracking::Buttons, "1006", true, MouseTracking::Buttons},
      {MouseTracking::Drag, "1049", true, MouseTracking::Drag},
      {MouseTracking::Drag, "1002", false, MouseTracking::Off},
      {MouseTracking::Motion, "1000", false, MouseTracking::Off},
      {MouseTracking::Motion, "1006", false, MouseTracking::Motion},
      {MouseTracking::Buttons, ";;x;10000", true, MouseTracking::Buttons},
  };
  // A failure message names the parameter string and whether it was a set or a reset.
  for (const Case& c : cases)
    EXPECT_EQ(mouse_tracking_after(c.now, c.params, c.set), c.after) << c.params << (c.set ? " set" : " reset");
}

}  // namespace
}  // namespace quendrel::platform
