// How many terminal cells a printable character takes, as glibc's wcwidth() and the
// terminals built on it (tmux, xterm, GNOME's VTE) count them. Pure; thread-safe.
#pragma once

namespace quendrel::platform {

// 0 for combining marks and other zero-width characters, 2 for East Asian wide and fullwidth
// characters and emoji, 1 for everything else. Control characters are the caller's to
// replace before they reach the screen.
int cell_width(char32_t code_point);

}  // namespace quendrel::platform
