// The characters of a command as the fuzzy search sees them: UTF-8 decoded into code points,
// their case folded, and their class, from which the bonus of a match at a position follows.
//
// A byte that starts no well-formed character stands for itself, as a value beyond Unicode
// that no typed character equals. Case is folded for the letters of ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic (simple one-to-one pairs; no ß to ss, no dotted İ); every
// other character is its own fold. Pure; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quendrel::fuzzy {

// Where the values of undecodable bytes begin: byte b is RAW_BYTE + b.
inline constexpr char32_t RAW_BYTE = 0x110000;

struct DecodedChar {
  char32_t code_point = 0;
  std::uint32_t length = 0;  // bytes, 1 to 4
};

// The character at `pos`. REQUIRES: pos < text.size().
DecodedChar decode_char(std::string_view text, std::size_t pos);

// The lower-case partner of `c`, or `c` itself.
char32_t fold_case(char32_t c);

inline bool is_capital(char32_t c) { return fold_case(c) != c; }

enum class CharClass : std::uint8_t { White, NonWord, Delimiter, Lower, Upper, Letter, Number };
inline constexpr std::size_t CHAR_CLASSES = 7;

// The class of a character beyond ASCII.
CharClass char_class_beyond_ascii(char32_t c);

namespace detail {
constexpr std::array<CharClass, 128> ascii_classes() {
  std::array<CharClass, 128> classes{};
  for (int c = 0; c < 128; ++c) {
    CharClass k = CharClass::NonWord;
    if (c >= 'a' && c <= 'z') k = CharClass::Lower;
    else if (c >= 'A' && c <= 'Z') k = CharClass::Upper;
    else if (c >= '0' && c <= '9') k = CharClass::Number;
    else if (c == ' ' || (c >= '\t' && c <= '\r')) k = CharClass::White;
    else if (c == '/' || c == '-' || c == '_' || c == '.' || c == ',' || c == ':' || c == ';' || c == '|') {
      k = CharClass::Delimiter;
    }
    classes[static_cast<std::size_t>(c)] = k;
  }
  return classes;
}
}  // namespace detail

// Per ASCII character: its class (inline, as every byte of a scanned command is classed).
inline constexpr std::array<CharClass, 128> ASCII_CLASSES = detail::ascii_classes();

inline CharClass char_class(char32_t c) {
  return c < 0x80 ? ASCII_CLASSES[c] : char_class_beyond_ascii(c);
}

// Scores of a match (fzf's weights): every matched character is worth MATCH, plus the bonus
// of its position; the first character of a term counts its bonus twice; a character right
// after the previous one gets consecutive_bonus() instead; a gap between two matched
// characters costs GAP_START for its first skipped character and GAP_EXTENSION for each
// further one, so that a bonus is outweighed by a gap of about eight characters.
inline constexpr int MATCH = 16;
inline constexpr int GAP_START = -3;
inline constexpr int GAP_EXTENSION = -1;
inline constexpr int CONSECUTIVE = 4;
inline constexpr int FIRST_CHAR_FACTOR = 2;
inline constexpr int BONUS_AFTER_WHITE = 10;      // a word after a blank or at the very start
inline constexpr int BONUS_AFTER_DELIMITER = 9;   // after / - _ . , : ; |
inline constexpr int BONUS_AFTER_NON_WORD = 8;    // after other punctuation; punctuation itself
inline constexpr int BONUS_CAMEL = 7;             // camelCase hump, digits after letters
inline constexpr int MAX_BONUS = BONUS_AFTER_WHITE;

// The bonus of a character of class `current` right after one of class `previous` (the start
// of a text counts as after White).
constexpr int bonus_between(CharClass previous, CharClass current) {
  if (current >= CharClass::Lower) {  // a word character
    switch (previous) {
      case CharClass::White: return BONUS_AFTER_WHITE;
      case CharClass::Delimiter: return BONUS_AFTER_DELIMITER;
      case CharClass::NonWord: return BONUS_AFTER_NON_WORD;
      default: break;
    }
    if (previous == CharClass::Lower && current == CharClass::Upper) return BONUS_CAMEL;
    if (previous != CharClass::Number && current == CharClass::Number) return BONUS_CAMEL;
    return 0;
  }
  return current == CharClass::White ? BONUS_AFTER_WHITE : BONUS_AFTER_NON_WORD;
}

// What a character right after the previous matched one gets instead of its bonus: the bonus
// of a word start, or CONSECUTIVE. A camelCase hump inside a run of typed characters is no
// start of anything the user aimed at.
constexpr int consecutive_bonus(int bonus) {
  return bonus >= BONUS_AFTER_NON_WORD ? bonus : CONSECUTIVE;
}

}  // namespace quendrel::fuzzy
