#include "platform/standard_streams.h"

namespace quendrel::platform {

void make_stdout_binary() {}

}  // namespace quendrel::platform
