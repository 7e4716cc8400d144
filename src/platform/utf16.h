// Conversions between UTF-8, the program's text everywhere, and UTF-16, the text of the
// Windows API (command line, environment, paths, console). Pure and portable, so that the
// rules are tested on every platform; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quendrel::platform {

// What a conversion does with input that is not well-formed: a byte sequence that is no
// UTF-8 character (overlong, a surrogate, past U+10FFFF, cut short), or a UTF-16 surrogate
// without its other half.
enum class IllFormed {
  Fail,     // the conversion fails: a path must name exactly one file
  Replace,  // each ill-formed byte or lone surrogate becomes U+FFFD: text for people
};

// Converts `text` into `out` (replaced, not appended). False only with IllFormed::Fail and
// ill-formed input; `out` is unspecified then.
bool utf8_to_utf16(std::string_view text, std::u16string& out, IllFormed ill_formed = IllFormed::Fail);
bool utf16_to_utf8(std::u16string_view text, std::string& out, IllFormed ill_formed = IllFormed::Fail);

}  // namespace quendrel::platform
