#include "output/osc52.h"

#include <gtest/gtest.h>

#include "output/clipboard.h"

namespace quendrel {
namespace {

TEST(Osc52, SequenceIsOscFiftyTwoOnTheClipboardEndedByBel) {
  EXPECT_EQ(osc52_sequence("echo hi"), "\x1b]52;c;ZWNobyBoaQ==\a");
  // Non-ASCII goes as the stored UTF-8 bytes; the BEL comes right after the payload.
  EXPECT_EQ(osc52_sequence("ls caf\xc3\xa9"), "\x1b]52;c;bHMgY2Fmw6k=\x07");
  // Control bytes in the command travel inside the base64, never raw.
  const std::string sequence = osc52_sequence("a\x1b\x07z");
  EXPECT_EQ(sequence, "\x1b]52;c;YRsHeg==\a");
}

TEST(Osc52, LongCommandsAreNotCut) {
  const std::string command(100000, 'a');
  const std::string sequence = osc52_sequence(command);
  EXPECT_EQ(sequence.size(), 7 + (command.size() + 2) / 3 * 4 + 1);
}

TEST(Delivery, EmptyCommandIsRefusedWithoutTouchingAnything) {
  EXPECT_FALSE(write_osc52(""));
  EXPECT_FALSE(copy_to_clipboard(""));
}

}  // namespace
}  // namespace quendrel
