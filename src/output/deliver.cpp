#include "output/deliver.h"

#include <string>

#include "output/clipboard.h"
#include "output/osc52.h"
#include "platform/standard_streams.h"

namespace quendrel {

namespace {

// The command up to any NUL byte, then a line end.
void print_line(const std::string& command) {
  platform::write_text(platform::StandardStream::Output, std::string(command.c_str()) + "\n");
}

}  // namespace

void deliver(const std::string& command, OutputMode mode) {
  switch (mode) {
    case OutputMode::Osc52:
      write_osc52(command);
      break;
    case OutputMode::Stdout:
      print_line(command);
      break;
    case OutputMode::Clipboard:
    case OutputMode::Both: {
      std::string problem;
      if (!copy_to_clipboard(command, &problem)) {
        const bool sent = write_osc52(command);
        // A clipboard that exists and failed is told; none at all is what OSC 52 is for.
        if (!problem.empty())
          platform::print_error("quendrel: could not copy to the clipboard: %s%s\n", problem.c_str(),
                                sent ? "; sent to the terminal (OSC 52) instead" : "");
      }
      if (mode == OutputMode::Both) print_line(command);
      break;
    }
  }
}

}  // namespace quendrel
