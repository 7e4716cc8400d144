// Which commands hold a credential and so are never stored: the built-in patterns of common
// tokens and keys, inline password/secret/token/api-key assignments, and the user's own
// regular expressions. Immutable once built; matches() is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel {

struct SecretSettings {
  bool enabled = true;              // the built-in patterns
  std::vector<std::string> ignore;  // the user's ECMAScript regular expressions, searched
                                    // anywhere in a command; applied even when !enabled

  bool operator==(const SecretSettings&) const = default;
};

class SecretFilter {
 public:
  // A filter that stores everything.
  SecretFilter() = default;

  // Builds the filter; nullopt with `error` set to the first pattern that does not compile
  // and why ("PATTERN: MESSAGE").
  static std::optional<SecretFilter> make(const SecretSettings& settings, std::string* error = nullptr);

  // The built-in patterns alone: the default when the configuration says nothing.
  static SecretFilter builtin();

  // Whether `cmd` must not be stored.
  bool matches(std::string_view cmd) const;

  // A hash of what the filter removes: when it changes, stored rows are checked again.
  std::int64_t settings_hash() const { return settings_hash_; }
  // Whether any command may match: the built-in patterns are on or the user gave some.
  bool enabled() const { return builtin_ || !user_.empty(); }

 private:
  bool builtin_ = false;
  std::vector<std::regex> user_;
  std::int64_t settings_hash_ = 0;
};

// The built-in patterns alone (for tests and the filter).
bool has_builtin_secret(std::string_view cmd);

}  // namespace quendrel
