#include "store/secret_filter.h"

#include <cstring>

#include "store/history_record.h"

namespace quendrel {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alnum(char c) { return is_digit(c) || is_upper(c) || is_lower(c); }
constexpr bool is_upper_digit(char c) { return is_digit(c) || is_upper(c); }
constexpr bool is_word(char c) { return is_alnum(c) || c == '_'; }
constexpr bool is_word_dash(char c) { return is_word(c) || c == '-'; }

// The length of the run of bytes from `at` that satisfy `pred`, counting at most `limit`.
template <class Pred>
std::size_t run(std::string_view s, std::size_t at, Pred pred, std::size_t limit) {
  std::size_t n = 0;
  while (at + n < s.size() && n < limit && pred(s[at + n])) ++n;
  return n;
}

bool starts_at(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && std::memcmp(s.data() + at, prefix.data(), prefix.size()) == 0;
}

// A prefixed token: `prefix` at `at` (not inside a longer word) followed by at least `min`
// bytes that satisfy `pred`.
template <class Pred>
bool token_at(std::string_view s, std::size_t at, std::string_view prefix, Pred pred, std::size_t min) {
  if (at > 0 && is_alnum(s[at - 1])) return false;
  if (!starts_at(s, at, prefix)) return false;
  return run(s, at + prefix.size(), pred, min) == min;
}

// AKIA/ASIA and exactly 16 upper-case letters or digits.
bool aws_key_at(std::string_view s, std::size_t at) {
  if (!starts_at(s, at, "AKIA") && !starts_at(s, at, "ASIA")) return false;
  if (at > 0 && is_alnum(s[at - 1])) return false;
  return run(s, at + 4, is_upper_digit, 17) == 16;
}

bool github_token_at(std::string_view s, std::size_t at) {
  if (s.size() - at > 3 && s[at + 1] == 'h' && std::strchr("pousr", s[at + 2]) != nullptr && s[at + 2] != '\0' &&
      s[at + 3] == '_') {
    return token_at(s, at, s.substr(at, 4), is_alnum, 36);
  }
  return token_at(s, at, "github_pat_", is_word, 22) || token_at(s, at, "glpat-", is_word_dash, 20);
}

bool slack_token_at(std::string_view s, std::size_t at) {
  if (!starts_at(s, at, "xox") || s.size() - at < 5 || std::strchr("abprs", s[at + 3]) == nullptr ||
      s[at + 3] == '\0' || s[at + 4] != '-') {
    return false;
  }
  return token_at(s, at, s.substr(at, 5), is_word_dash, 10);
}

// -----BEGIN ... PRIVATE KEY, the header of a PEM private key of any kind.
bool private_key_at(std::string_view s, std::size_t at) {
  if (!starts_at(s, at, "-----BEGIN ")) return false;
  const std::size_t end = s.find("-----", at + 11);
  const std::string_view label = s.substr(at + 11, end == std::string_view::npos ? std::string_view::npos : end - at - 11);
  return label.find("PRIVATE KEY") != std::string_view::npos;
}

// Whether `text` holds `word` (lower case) with ASCII letters of any case.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < word.size() && lower_ascii(text[i + j]) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

// NAME=VALUE (a variable, an option --name=value) whose name says it holds a credential and
// whose value is written out. A value taken from a variable or command ($...) is not one.
bool secret_assignment_at(std::string_view s, std::size_t equals) {
  if (equals + 1 >= s.size()) return false;
  const char first = s[equals + 1];
  if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == ';' || first == '&' ||
      first == '|' || first == '$') {
    return false;
  }
  std::size_t begin = equals;
  while (begin > 0 && is_word_dash(s[begin - 1])) --begin;
  if (begin == equals) return false;
  const std::string_view name = s.substr(begin, equals - begin);
  for (const std::string_view word : {"password", "passwd", "secret", "token", "apikey", "api_key", "api-key"}) {
    if (contains_ignoring_case(name, word)) return true;
  }
  return false;
}

}  // namespace

bool has_builtin_secret(std::string_view cmd) {
  // One pass; only the bytes that may start a pattern look further.
  for (std::size_t i = 0; i < cmd.size(); ++i) {
    switch (cmd[i]) {
      case 'A':
        if (aws_key_at(cmd, i)) return true;
        break;
      case 'g':
        if (github_token_at(cmd, i)) return true;
        break;
      case 'x':
        if (slack_token_at(cmd, i)) return true;
        break;
      case 's':
        if (token_at(cmd, i, "sk_live_", is_alnum, 16)) return true;
        break;
      case 'r':
        if (token_at(cmd, i, "rk_live_", is_alnum, 16)) return true;
        break;
      case 'n':
        if (token_at(cmd, i, "npm_", is_alnum, 36)) return true;
        break;
      case '-':
        if (private_key_at(cmd, i)) return true;
        break;
      case '=':
        if (secret_assignment_at(cmd, i)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

std::optional<SecretFilter> SecretFilter::make(const SecretSettings& settings, std::string* error) {
  SecretFilter filter;
  std::string identity = settings.enabled ? "builtin-1" : "off";
  for (const std::string& pattern : settings.ignore) {
    try {
      filter.user_.emplace_back(pattern, std::regex::ECMAScript | std::regex::optimize);
    } catch (const std::regex_error& e) {
      if (error != nullptr) *error = pattern + ": " + e.what();
      return std::nullopt;
    }
    identity.push_back('\0');
    identity += pattern;
  }
  filter.builtin_ = settings.enabled;
  filter.settings_hash_ = command_hash(0, identity);
  return filter;
}

SecretFilter SecretFilter::builtin() { return *make(SecretSettings{}); }

bool SecretFilter::matches(std::string_view cmd) const {
  if (builtin_ && has_builtin_secret(cmd)) return true;
  for (const std::regex& pattern : user_) {
    if (std::regex_search(cmd.begin(), cmd.end(), pattern)) return true;
  }
  return false;
}

}  // namespace quendrel
