// One line of a frame, held to the terminal's width so that it never wraps: text goes in as
// visible_char_at draws it, with chosen bytes underlined, until the next character would not
// fit. A line that was cut ends with the marker "…" on a whole character. Not thread-safe;
// one line at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "picker/match_highlight.h"

namespace quendrel {

class ScreenLine {
 public:
  // Appends the line to `out`, which it uses until end_cut() or end_wrapped(). The line takes
  // at most `width` cells (a width of 0 counts as 1).
  ScreenLine(std::string& out, std::size_t width);

  // Drawn where a line is cut: U+2026, one cell.
  static constexpr std::string_view CUT_MARKER = "\xe2\x80\xa6";
  // Bytes a line of `width` cells draws at most. Zero-width characters take no cells but
  // still bytes; a line of nothing else must not make the frame grow without bound.
  static constexpr std::size_t max_bytes(std::size_t width) { return width * 16 + 64; }

  ScreenLine(const ScreenLine&) = delete;
  ScreenLine& operator=(const ScreenLine&) = delete;

  // Adds `text`, which starts at byte `base` of the text that `underline` indexes (sorted,
  // disjoint ranges). Stops at the first character that does not fit and reports the bytes
  // of `text` taken; every later call then takes nothing.
  std::size_t add(std::string_view text, const std::vector<ByteRange>& underline = {},
                  std::size_t base = 0);

  // Whether some character did not fit.
  bool full() const { return full_; }
  std::size_t cells() const { return used_; }

  // Ends the line. When something did not fit, the line is cut back to the last whole
  // character that leaves a cell free and the marker drawn there.
  void end_cut();
  // Ends the line as it stands (its text goes on on the next line).
  void end_wrapped();

 private:
  void close_underline();

  std::string& out_;
  std::size_t width_;
  std::size_t start_;          // where the line begins in out_
  std::size_t used_ = 0;       // cells taken
  std::size_t fit_size_;       // out_'s size after the last character that leaves room for the marker
  bool fit_underlined_ = false;
  bool underlined_ = false;
  bool full_ = false;
};

}  // namespace quendrel
