#include "output/deliver.h"

#include <cstdio>

#include "output/clipboard.h"
#include "output/osc52.h"

namespace quendrel {

void deliver(const std::string& command, OutputMode mode) {
  switch (mode) {
    case OutputMode::Osc52:
      write_osc52(command);
      break;
    case OutputMode::Stdout:
      std::printf("%s\n", command.c_str());
      break;
    case OutputMode::Clipboard:
    case OutputMode::Both:
      if (!copy_to_clipboard(command)) write_osc52(command);
      if (mode == OutputMode::Both) std::printf("%s\n", command.c_str());
      break;
  }
}

}  // namespace quendrel
