#include "platform/resources.h"

#include "platform/posix/embedded_resources.h"

namespace quendrel::platform {
namespace posix {
namespace {

// Constant-initialised, so it is null before any table's constructor runs.
const EmbeddedTable* first_table = nullptr;

}  // namespace

EmbeddedTable::EmbeddedTable(const EmbeddedResource* resources, std::size_t count)
    : resources_(resources), count_(count), next_(first_table) {
  first_table = this;
}

const EmbeddedTable* EmbeddedTable::first() { return first_table; }

}  // namespace posix

std::string_view embedded_resource(int id) {
  for (const posix::EmbeddedTable* table = posix::EmbeddedTable::first(); table != nullptr;
       table = table->next()) {
    for (std::size_t i = 0; i < table->count(); ++i) {
      const posix::EmbeddedResource& r = table->resources()[i];
      if (r.id == id && r.size != 0) return {reinterpret_cast<const char*>(r.data), r.size};
    }
  }
  return {};
}

}  // namespace quendrel::platform
