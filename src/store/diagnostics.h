// The store's diagnostics: single lines on standard error ("SQLite error: ...", "Missing
// embedded SQL query: ..."), written whole even when two threads report at once.
//
// While the picker owns the terminal, standard error is most often that same terminal: a line
// written then lands inside the picker's screen and vanishes with it, so a failure of the sync
// thread would never be seen. A DiagnosticsHold keeps the lines instead, and writes them when
// it ends, after the screen is gone.
//
// Thread-safe.
#pragma once

#include <string_view>

namespace quendrel {

// Writes `line` and a line end to standard error, or keeps it while a hold lives (a line
// already kept is not kept twice: a failure repeated by every pass is one failure).
void print_diagnostic(std::string_view line);

// Keeps the lines of print_diagnostic from its construction on; its end writes them, in the
// order they came, unless another hold still lives. Holds may nest.
class DiagnosticsHold {
 public:
  DiagnosticsHold();
  ~DiagnosticsHold();
  DiagnosticsHold(const DiagnosticsHold&) = delete;
  DiagnosticsHold& operator=(const DiagnosticsHold&) = delete;
};

}  // namespace quendrel
