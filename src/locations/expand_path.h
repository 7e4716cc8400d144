// Expansion of "~", "%VAR%" and "$VAR" in configured paths.
// Thread-safe as long as nobody modifies the environment concurrently.
#pragma once

#include <string>

namespace quendrel {

// Expands a leading "~" (HOME, else USERPROFILE), "%NAME%" and "$NAME" references in one
// pass. False when a needed variable is unset; `out` then holds a partial result.
bool expand_path(const std::string& input, std::string& out);

}  // namespace quendrel
