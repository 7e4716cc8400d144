/*
 * Writes one frame line straight into a shared output string while counting cells, so the text
 * never passes the width. add() draws each character through visible_char_at, writes an underline
 * switch only where the state changes, and stops for good at the first character that would
 * overflow. Either end_cut() or end_wrapped() must then close the line. end_cut() truncates back
 * to fit_size_ and restores that point's underline state before the marker goes in.
 */
#include "picker/screen_line.h"

#include "picker/visible_text.h"

namespace quendrel {
namespace {

constexpr std::string_view UNDERLINE_ON = "\x1b[4m";
constexpr std::string_view UNDERLINE_OFF = "\x1b[24m";  // leaves reverse video alone
}  // namespace

ScreenLine::ScreenLine(std::string& out, std::size_t width)
    : out_(out), width_(width == 0 ? 1 : width), start_(out.size()), fit_size_(out.size()) {}

std::size_t ScreenLine::add(std::string_view text, const std::vector<ByteRange>& underline,
                            std::size_t base) {
  if (full_) return 0;
  std::size_t range = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const VisibleChar c = visible_char_at(text, pos);
    const std::size_t at = base + pos;
    while (range < underline.size() && underline[range].end <= at) ++range;
    const bool underlined = range < underline.size() && underline[range].begin <= at;
    if (used_ + static_cast<std::size_t>(c.cells) > width_ ||
        out_.size() - start_ > max_bytes(width_)) {
      full_ = true;
      break;
    }
    if (underlined != underlined_) {
      out_ += underlined ? UNDERLINE_ON : UNDERLINE_OFF;
      underlined_ = underlined;
    }
    c.append_to(out_, text.substr(pos));
    used_ += static_cast<std::size_t>(c.cells);
    pos += c.length;
    // Width 3: fit_size_ is kept after the second cell, but not after the third, which fills the
    // line; cutting then drops it to make room for the one-cell marker.
    if (used_ < width_) {
      fit_size_ = out_.size();
      fit_underlined_ = underlined_;
    }
  }
  return pos;
}

void ScreenLine::end_cut() {
  if (full_) {
    out_.resize(fit_size_);
    underlined_ = fit_underlined_;
    close_underline();
    out_ += ScreenLine::CUT_MARKER;
    return;
  }
  close_underline();
}

void ScreenLine::end_wrapped() { close_underline(); }

void ScreenLine::close_underline() {
  if (underlined_) out_ += UNDERLINE_OFF;
  underlined_ = false;
}

}  // namespace quendrel
