// The identity of one command occurrence and the shared tokenizer.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel {

// Number of newest command hashes kept per source to find where new history begins.
inline constexpr std::size_t ANCHOR_SIZE = 3;

// One command occurrence read from a source.
struct HistoryRecord {
  std::int64_t ts = 0;        // timestamp as the file gives it; 0 when it gives none
  std::string cmd;            // command bytes, no line end
  std::int64_t cmd_hash = 0;  // command_hash(ts, cmd)

  bool operator==(const HistoryRecord&) const = default;
};

// 64-bit FNV-1a over the 8 little-endian bytes of `ts` and then the bytes of `cmd`,
// returned as the signed integer with the same bits.
std::int64_t command_hash(std::int64_t ts, std::string_view cmd);

// The identity of a command text whatever its timestamps: its hash with timestamp 0.
inline std::int64_t command_text_hash(std::string_view cmd) { return command_hash(0, cmd); }

// Convenience: a record with its hash filled in.
HistoryRecord make_record(std::int64_t ts, std::string_view cmd);

// The bytes that end a token: TAB LF CR space " ' ( ) - / : ; = \ |.
constexpr bool is_token_separator(unsigned char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '\'': case '(': case ')':
    case '-': case '/': case ':': case ';': case '=': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// ASCII A to Z lower-cased; every other byte, UTF-8 and other code pages included, unchanged.
constexpr char lower_ascii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Calls fn(token) for each maximal run of non-separator bytes of `cmd`, in order, as the
// bytes stand (not lower-cased): the one definition of where tokens begin and end.
template <class Fn>
void for_each_token(std::string_view cmd, Fn&& fn) {
  const std::size_t n = cmd.size();
  std::size_t i = 0;
  while (i < n) {
    if (is_token_separator(static_cast<unsigned char>(cmd[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && !is_token_separator(static_cast<unsigned char>(cmd[i]))) ++i;
    fn(cmd.substr(start, i - start));
  }
}

// Splits `cmd` into lower-cased (ASCII only) tokens at the separator bytes
// TAB LF CR space " ' ( ) - / : ; = \ |. Clears `out` first; repeats are kept, in order.
void tokenize_command(std::string_view cmd, std::vector<std::string>& out);

}  // namespace quendrel
