/*
 * Expands a configured path in one left-to-right pass. A leading '~' becomes HOME or USERPROFILE,
 * each %NAME% or $NAME becomes that variable's value, and every other byte is copied. Values are
 * appended without being scanned again, so a '%' or '$' inside a value stays literal.
 */
#include "locations/expand_path.h"

#include "platform/environment.h"

namespace quendrel {

namespace {

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool expand_path(const std::string& input, std::string& out) {
  out.clear();
  size_t i = 0;
  if (!input.empty() && input[0] == '~') {
    auto home = platform::get_env("HOME");
    if (!home) home = platform::get_env("USERPROFILE");
    if (!home) return false;
    out += *home;
    i = 1;
  }
  while (i < input.size()) {
    const char c = input[i];
    // A '%' with no closing '%', or "%%" with an empty name, is copied as an ordinary byte.
    if (c == '%' && i + 1 < input.size()) {
      size_t close = input.find('%', i + 1);
      if (close != std::string::npos && close > i + 1) {
        auto value = platform::get_env(input.substr(i + 1, close - i - 1));
        if (!value) return false;
        out += *value;
        i = close + 1;
        continue;
      }
    } else if (c == '$') {
      size_t end = i + 1;
      while (end < input.size() && is_name_byte(input[end])) ++end;
      if (end > i + 1) {
        auto value = platform::get_env(input.substr(i + 1, end - i - 1));
        if (!value) return false;
        out += *value;
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return true;
}

}  // namespace quendrel
