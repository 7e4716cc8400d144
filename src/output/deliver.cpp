#include "output/deliver.h"

#include <cstdio>
#include <string>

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
    case OutputMode::Both: {
      std::string problem;
      if (!copy_to_clipboard(command, &problem)) {
        const bool sent = write_osc52(command);
        // A clipboard that exists and failed is told; none at all is what OSC 52 is for.
        if (!problem.empty())
          std::fprintf(stderr, "quendrel: could not copy to the clipboard: %s%s\n", problem.c_str(),
                       sent ? "; sent to the terminal (OSC 52) instead" : "");
      }
      if (mode == OutputMode::Both) std::printf("%s\n", command.c_str());
      break;
    }
  }
}

}  // namespace quendrel
