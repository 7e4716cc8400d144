// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

// The base64 text of `bytes`: 4 * ceil(n / 3) characters; empty for empty input.
std::string base64_encode(std::string_view bytes);

}  // namespace quendrel
