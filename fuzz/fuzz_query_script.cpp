// The parser of the named-statement script: any text, no crash, and every entry has a name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/query_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quendrel::QueryCatalog catalog = quendrel::parse_query_script(text);
  for (const auto& [name, sql] : catalog) {
    if (name.empty()) std::abort();
  }
  return 0;
}
