/*
 * Builds the preamble from one quoting helper per shell syntax, and journal_preamble picks the
 * helper by the shell name. Both values go through the same helper, so a shell's two lines always
 * quote alike.
 */
#include "shell/journal_preamble.h"

#include <cstdio>

#include "output/base64.h"

namespace quendrel {

namespace {

// POSIX single quotes allow no escape inside, so each quote closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string posix_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Inside fish single quotes only a quote and a backslash need a backslash before them: a\b becomes
// 'a\\b'.
std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Only 0x20 through 0x7e pass, so a tab or any byte of a UTF-8 sequence fails the test.
bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string powershell_quoted(std::string_view text) {
  if (!plain_ascii(text)) {
    return "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('" +
           base64_encode(text) + "'))";
  }
  std::string out = "'";
  for (char c : text) {
    // A quote inside a PowerShell single-quoted string is written twice: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string lua_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // The quote and the backslash are escaped along with every byte outside printable ASCII.
    if (c >= 0x20 && c <= 0x7e && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      // Every byte gets three decimal digits, so a following digit cannot join the escape: é (0xc3
      // 0xa9) becomes \195\169. At most five bytes with the NUL fit in the buffer.
      std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

std::string journal_preamble(std::string_view shell, std::string_view journal_dir, std::string_view host) {
  if (shell == "bash" || shell == "zsh") {
    return "__quendrel_journal_dir=" + posix_quoted(journal_dir) + "\n__quendrel_host=" + posix_quoted(host) + "\n";
  }
  if (shell == "fish") {
    return "set -g __quendrel_journal_dir " + fish_quoted(journal_dir) + "\nset -g __quendrel_host " +
           fish_quoted(host) + "\n";
  }
  if (shell == "powershell") {
    return "$global:__quendrel_journal_dir = " + powershell_quoted(journal_dir) +
           "\n$global:__quendrel_host = " + powershell_quoted(host) + "\n";
  }
  if (shell == "clink") {
    return "local quendrel_journal_dir = " + lua_quoted(journal_dir) + "\nlocal quendrel_host = " +
           lua_quoted(host) + "\n";
  }
  return {};
}

}  // namespace quendrel
