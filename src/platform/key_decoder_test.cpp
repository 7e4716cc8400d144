/*
 * Tests decode_key in three ways. A table of single buffers each gives the expected status, byte
 * count and key. A stream helper feeds chunks the way the terminal reader does, showing that any
 * split of the same input yields the same keys. A sweep over every first byte with several tails
 * shows that a timed-out decode always consumes at least one byte and never more than the buffer
 * holds.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel::platform {
namespace {

// One table row: the buffer, whether the time-out has passed, and the status, consumed count and
// key expected back.
struct DecodeCase {
  const char* name;
  std::string bytes;
  bool timed_out;
  DecodeStatus status;
  std::size_t consumed;
  KeyEvent key;
};

// NO_KEY is the default KeyEvent that Partial and Invalid results carry; NO_CHARACTER is what
// escape sequences without a known key produce.
constexpr KeyEvent NO_KEY{};
constexpr KeyEvent NO_CHARACTER{vk::NONE, 0};
constexpr KeyEvent ESCAPE_KEY{vk::ESCAPE, 0x1B};
constexpr KeyEvent RETURN_KEY{vk::RETURN, 0x0D};
constexpr KeyEvent BACK_KEY{vk::BACK, 0x08};

TEST(KeyDecoder, DecodesTheFirstKeyOfABuffer) {
  const DecodeStatus C = DecodeStatus::Complete;
  const DecodeStatus P = DecodeStatus::Partial;
  const DecodeStatus I = DecodeStatus::Invalid;
  // Worked example: for "\x1b[1;5A", decode_csi scans from index 2 over '1', ';' and '5' (all in
  // 0x20-0x3F) until 'A' at index 5 is a final byte, so 6 bytes are consumed. The 42-byte overlong
  // CSI reaches i + 1 >= 32 at index 31 and is dropped with consumed 32.
  const std::vector<DecodeCase> cases = {
      {"letter", "a", false, C, 1, {vk::NONE, 'a'}},
      {"only the first byte", "ab", false, C, 1, {vk::NONE, 'a'}},
      {"CR", "\r", false, C, 1, RETURN_KEY},
      {"LF", "\n", false, C, 1, RETURN_KEY},
      {"DEL", "\x7f", false, C, 1, BACK_KEY},
      {"BS", "\x08", false, C, 1, BACK_KEY},
      {"tab", "\t", false, C, 1, {vk::TAB, 0x09}},
      {"Ctrl+C", "\x03", false, C, 1, {vk::KEY_C, 0x03}},
      {"NUL", std::string(1, '\0'), false, C, 1, {vk::NONE, 0}},
      {"two-byte UTF-8", "\xc3\xa9x", false, C, 2, {vk::NONE, 0, U'\u00e9'}},
      {"three-byte UTF-8", "\xe4\xbd\xa0", false, C, 3, {vk::NONE, 0, U'\u4f60'}},
      {"four-byte UTF-8", "\xf0\x9f\x8e\x89", false, C, 4, {vk::NONE, 0, U'\U0001f389'}},
      {"UTF-8 waits for its last byte", "\xf0\x9f\x8e", false, P, 0, NO_KEY},
      {"unfinished UTF-8 is dropped at the timeout", "\xe4\xbd", true, I, 2, NO_KEY},
      {"Latin-1 byte is a stray byte", "\xe9x", false, C, 1, {vk::NONE, 0xE9}},
      {"overlong form is a stray byte", "\xc0\xaf", false, C, 1, {vk::NONE, 0xC0}},
      {"surrogate is a stray byte", "\xed\xa0\x80", false, C, 1, {vk::NONE, 0xED}},
      {"lone continuation byte", "\x80", false, C, 1, {vk::NONE, 0x80}},
      {"empty buffer", "", false, P, 0, NO_KEY},
      {"lone ESC waits", "\x1b", false, P, 0, NO_KEY},
      {"lone ESC after the timeout", "\x1b", true, C, 1, ESCAPE_KEY},
      {"CSI up", "\x1b[A", false, C, 3, {vk::UP, 0}},
      {"CSI down", "\x1b[B", false, C, 3, {vk::DOWN, 0}},
      {"SS3 up", "\x1bOA", false, C, 3, {vk::UP, 0}},
      {"SS3 down", "\x1bOB", false, C, 3, {vk::DOWN, 0}},
      {"Ctrl+Up is still up", "\x1b[1;5A", false, C, 6, {vk::UP, 0}},
      {"right", "\x1b[C", false, C, 3, {vk::RIGHT, 0}},
      {"left", "\x1b[D", false, C, 3, {vk::LEFT, 0}},
      {"home", "\x1bOH", false, C, 3, {vk::HOME, 0}},
      {"delete", "\x1b[3~", false, C, 4, {vk::DELETE_KEY, 0}},
      {"page up", "\x1b[5~", false, C, 4, {vk::PRIOR, 0}},
      {"page down", "\x1b[6~", false, C, 4, {vk::NEXT, 0}},
      {"Ctrl+PageDown is still page down", "\x1b[6;5~", false, C, 6, {vk::NEXT, 0}},
      {"home as CSI 1~", "\x1b[1~", false, C, 4, {vk::HOME, 0}},
      {"home as CSI 7~ (rxvt)", "\x1b[7~", false, C, 4, {vk::HOME, 0}},
      {"end as CSI 4~", "\x1b[4~", false, C, 4, {vk::END, 0}},
      {"end as CSI 8~ (rxvt)", "\x1b[8~", false, C, 4, {vk::END, 0}},
      {"end as CSI F", "\x1b[F", false, C, 3, {vk::END, 0}},
      {"F5 has no character", "\x1b[15~", false, C, 5, NO_CHARACTER},
      {"SS3 F1 has no character", "\x1bOP", false, C, 3, NO_CHARACTER},
      {"bracketed paste start", "\x1b[200~echo", false, C, 6, NO_CHARACTER},
      {"bytes after a sequence stay", "\x1b[Ax", false, C, 3, {vk::UP, 0}},
      {"Alt+x", "\x1bx", false, C, 2, NO_CHARACTER},
      {"Alt+[ cut short", "\x1b[", true, I, 2, NO_KEY},
      {"ESC ESC is Escape first", "\x1b\x1b[A", false, C, 1, ESCAPE_KEY},
      {"CSI waits for its final byte", "\x1b[", false, P, 0, NO_KEY},
      {"CSI waits through parameters", "\x1b[1;5", false, P, 0, NO_KEY},
      {"SS3 waits for its final byte", "\x1bO", false, P, 0, NO_KEY},
      {"unfinished CSI is dropped at the timeout", "\x1b[1;5", true, I, 5, NO_KEY},
      {"unfinished SS3 is dropped at the timeout", "\x1bO", true, I, 2, NO_KEY},
      {"control byte breaks a CSI and stays", "\x1b[1\x03", false, I, 3, NO_KEY},
      {"control byte breaks an SS3 and stays", "\x1bO\r", false, I, 2, NO_KEY},
      {"overlong CSI is dropped", "\x1b[" + std::string(40, '1'), false, I,
       MAX_ESCAPE_SEQUENCE, NO_KEY},
  };
  // Each row runs even after an earlier one fails, with its name in the trace; keys are compared
  // field by field: virtual key, ASCII character and code point.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult result = decode_key(c.bytes, c.timed_out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.consumed, c.consumed);
    EXPECT_EQ(result.key.virtual_key, c.key.virtual_key);
    EXPECT_EQ(result.key.character, c.key.character);
    EXPECT_EQ(result.key.unicode, c.key.unicode);
  }
}

// Feeds `chunks` one after another the way the terminal reader does: decode while keys are
// complete, wait for the next chunk on Partial, and let the timeout settle what is left.
std::vector<KeyEvent> decode_stream(const std::vector<std::string>& chunks) {
  std::vector<KeyEvent> keys;
  std::string pending;
  // Decodes from the front of pending until it is empty or Partial, keeping Complete keys and
  // dropping Invalid bytes; a zero consumed count would make this loop spin, hence the check.
  auto drain = [&](bool timed_out) {
    while (!pending.empty()) {
      const DecodeResult result = decode_key(pending, timed_out);
      if (result.status == DecodeStatus::Partial) return;
      EXPECT_GT(result.consumed, 0u);
      if (result.status == DecodeStatus::Complete) keys.push_back(result.key);
      pending.erase(0, result.consumed);
    }
  };
  for (const std::string& chunk : chunks) {
    pending += chunk;
    drain(false);
  }
  // No more bytes will come, so a final timed-out drain turns a trailing lone ESC into the Escape
  // key and drops anything else still unfinished.
  drain(true);
  return keys;
}

TEST(KeyDecoder, SequencesSplitAcrossReadsGiveTheSameKeys) {
  const std::vector<KeyEvent> expected = {
      {vk::NONE, 'x'}, {vk::UP, 0}, {vk::NONE, 'y'}, {vk::DOWN, 0}, RETURN_KEY, ESCAPE_KEY};
  // Each chunking cuts the same bytes at different places, including inside CSI parameters and
  // between ESC and the SS3 'O'. The trailing ESC is emitted only by the final timed-out drain, so
  // expected ends with ESCAPE_KEY.
  const std::vector<std::vector<std::string>> chunkings = {
      {"x\x1b[1;5Ay\x1bOB\r\x1b"},
      {"x\x1b", "[1;5Ay\x1b", "OB\r\x1b"},
      {"x", "\x1b", "[", "1", ";", "5", "A", "y", "\x1b", "O", "B", "\r", "\x1b"},
      {"x\x1b[1", ";5A", "y\x1bO", "B\r", "\x1b"},
  };
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE(::testing::PrintToString(chunks));
    EXPECT_EQ(decode_stream(chunks), expected);
  }
}

TEST(KeyDecoder, TypedUtf8SplitAtEveryPointGivesWholeCharacters) {
  // "wö你🎉" then Up: 1 + 2 + 3 + 4 + 3 bytes, cut into two reads at every place, and into
  // single bytes.
  const std::string typed = "w\xc3\xb6\xe4\xbd\xa0\xf0\x9f\x8e\x89\x1b[A";
  const std::vector<KeyEvent> expected = {{vk::NONE, 'w'},
                                          {vk::NONE, 0, U'\u00f6'},
                                          {vk::NONE, 0, U'\u4f60'},
                                          {vk::NONE, 0, U'\U0001f389'},
                                          {vk::UP, 0}};
  // split runs up to typed.size() inclusive, so an empty first and an empty second chunk are both
  // tried; a cut inside a UTF-8 character stays Partial until the next chunk completes it.
  for (std::size_t split = 0; split <= typed.size(); ++split) {
    SCOPED_TRACE(split);
    EXPECT_EQ(decode_stream({typed.substr(0, split), typed.substr(split)}), expected);
  }
  std::vector<std::string> bytes;
  for (const char c : typed) bytes.emplace_back(1, c);
  EXPECT_EQ(decode_stream(bytes), expected);
}

TEST(KeyDecoder, EveryBufferMakesProgress) {
  // Whatever arrives, a timed-out decode of a non-empty buffer consumes something, so the
  // reader can never spin on the same bytes.
  for (int first = 0; first < 256; ++first) {
    // The tails are nothing, CSI and SS3 introducers, a second ESC, unfinished parameters and a
    // control byte; under the time-out each buffer must settle as Complete or Invalid.
    for (const std::string tail : {"", "[", "O", "\x1b", "[1;", "\x03"}) {
      const std::string bytes = std::string(1, static_cast<char>(first)) + tail;
      const DecodeResult result = decode_key(bytes, /*timed_out=*/true);
      EXPECT_NE(result.status, DecodeStatus::Partial) << first << " " << tail;
      EXPECT_GE(result.consumed, 1u);
      // Keeping consumed within the buffer means erasing that many bytes from the front, as
      // decode_stream does, always stays in range.
      EXPECT_LE(result.consumed, bytes.size());
    }
  }
}

}  // namespace
}  // namespace quendrel::platform
