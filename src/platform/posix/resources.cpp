#include "platform/resources.h"

#include "platform/posix/embedded_resources.h"

namespace quendrel::platform {

std::string_view embedded_resource(int id) {
  for (std::size_t i = 0; i < posix::EMBEDDED_RESOURCE_COUNT; ++i) {
    const posix::EmbeddedResource& r = posix::EMBEDDED_RESOURCES[i];
    if (r.id == id && r.size != 0) return {reinterpret_cast<const char*>(r.data), r.size};
  }
  return {};
}

}  // namespace quendrel::platform
