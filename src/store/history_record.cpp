#include "store/history_record.h"

#include <utility>

namespace quendrel {

std::int64_t command_hash(std::int64_t ts, std::string_view cmd) {
  constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;
  std::uint64_t hash = FNV_OFFSET;
  // Little-endian whatever the host is, so that stored hashes agree across machines.
  const auto uts = static_cast<std::uint64_t>(ts);
  for (int i = 0; i < 8; ++i) {
    hash ^= (uts >> (8 * i)) & 0xffU;
    hash *= FNV_PRIME;
  }
  for (const char c : cmd) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV_PRIME;
  }
  return static_cast<std::int64_t>(hash);
}

HistoryRecord make_record(std::int64_t ts, std::string_view cmd) {
  return HistoryRecord{ts, std::string(cmd), command_hash(ts, cmd)};
}

void tokenize_command(std::string_view cmd, std::vector<std::string>& out) {
  out.clear();
  std::string current;
  for (const char ch : cmd) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_token_separator(c)) {
      if (!current.empty()) {
        out.push_back(std::move(current));
        current.clear();
      }
      continue;
    }
    // ASCII only: bytes of UTF-8 sequences and other code pages pass unchanged.
    current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
  }
  if (!current.empty()) out.push_back(std::move(current));
}

}  // namespace quendrel
