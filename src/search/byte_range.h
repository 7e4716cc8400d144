// Bytes [begin, end) of a command: a part that a query matched. A plain value.
#pragma once

#include <cstddef>

namespace quendrel {

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

}  // namespace quendrel
