#include "store/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/standard_streams.h"

namespace quendrel {

namespace {

struct HeldLines {
  std::mutex mutex;
  int holds = 0;                   // guarded by mutex, like lines
  std::vector<std::string> lines;  // kept while holds > 0
};

HeldLines& held() {
  static HeldLines instance;
  return instance;
}

void write_line(std::string_view line) {
  platform::print_error("%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

void print_diagnostic(std::string_view line) {
  HeldLines& h = held();
  // Written under the lock too, so that two threads' lines never interleave.
  std::lock_guard lock(h.mutex);
  if (h.holds == 0) {
    write_line(line);
  } else if (std::find(h.lines.begin(), h.lines.end(), line) == h.lines.end()) {
    h.lines.emplace_back(line);
  }
}

DiagnosticsHold::DiagnosticsHold() {
  HeldLines& h = held();
  std::lock_guard lock(h.mutex);
  ++h.holds;
}

DiagnosticsHold::~DiagnosticsHold() {
  HeldLines& h = held();
  std::lock_guard lock(h.mutex);
  if (--h.holds > 0) return;
  for (const std::string& line : h.lines) write_line(line);
  h.lines.clear();
  std::fflush(stderr);
}

}  // namespace quendrel
