/*
 * Computes the hash that identifies a command occurrence and the lower-cased tokens of a command.
 * Token bounds come from for_each_token, so they match every other place that splits commands.
 */
#include "store/history_record.h"

#include <utility>

namespace quendrel {

std::int64_t command_hash(std::int64_t ts, std::string_view cmd) {
  constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;
  std::uint64_t hash = FNV_OFFSET;
  // Little-endian whatever the host is, so that stored hashes agree across machines.
  const auto uts = static_cast<std::uint64_t>(ts);
  // Byte i is bits 8i to 8i+7 of ts: ts 1 feeds 1,0,0,… and ts 256 feeds 0,1,0,…, so they hash
  // apart.
  for (int i = 0; i < 8; ++i) {
    hash ^= (uts >> (8 * i)) & 0xffU;
    hash *= FNV_PRIME;
  }
  for (const char c : cmd) {
    // Through unsigned char, so a byte above 127 is xored as 128 to 255 and not sign-extended.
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
  for_each_token(cmd, [&out](std::string_view token) {
    std::string& lowered = out.emplace_back(token);
    for (char& ch : lowered) ch = lower_ascii(ch);
  });
}

}  // namespace quendrel
