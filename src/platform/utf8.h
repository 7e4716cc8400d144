// UTF-8 as stored history and typed queries hold it: strict decoding (no overlong forms, no
// surrogates, nothing past U+10FFFF), encoding, and the whole-character steps a line editor
// needs. Pure and portable; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel::platform {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes, 1 to 4
};

enum class Utf8Status {
  Valid,       // a whole character starts the text
  Incomplete,  // the text is a proper beginning of a character: more bytes may finish it
  Invalid,     // the first byte starts no character (or one that cannot be finished)
};

// How the text starts. When Valid, `out` holds the character.
Utf8Status decode_utf8(std::string_view text, Utf8Char& out);

// The character at the start of `text`, or nothing when it does not start with a whole,
// well-formed one.
std::optional<Utf8Char> decode_utf8(std::string_view text);

// Appends the UTF-8 form of `code_point`. REQUIRES: a Unicode scalar value (at most
// U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// Bytes of the last character of `text`: the length of a well-formed final UTF-8 sequence,
// otherwise 1 (a stray byte goes on its own). 0 for empty text.
std::size_t last_char_length(std::string_view text);

// UTF-8 that arrives in pieces (a pipe read may end inside a character) made whole again:
// each piece gives back its text up to the last whole character, and a last character still
// waiting for bytes (at most 3 of them) is kept for the next piece. Bytes that can never
// become a character go through at once, so a converter after it replaces them.
// Not thread-safe: one stream, one joiner.
class Utf8Joiner {
 public:
  // Appends to `out` what is kept from before and `piece`, but for an unfinished last
  // character, which is kept instead.
  void join(std::string_view piece, std::string& out);
  // Appends what is still kept (the stream has ended) and forgets it.
  void flush(std::string& out);
  bool holding() const { return !held_.empty(); }

 private:
  std::string held_;
};

}  // namespace quendrel::platform
