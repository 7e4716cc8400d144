#include "output/deliver.h"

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
    case OutputMode::Both:
      if (!copy_to_clipboard(command)) write_osc52(command);
      if (mode == OutputMode::Both) print_line(command);
      break;
  }
}

}  // namespace quendrel
