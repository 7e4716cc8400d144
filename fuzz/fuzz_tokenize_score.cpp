// The tokenizer and the scoring of a command against a query (split at the first NUL byte).
// Tokens are never empty, hold no separator and no upper-case ASCII letter; a command always
// matches a query made of its own tokens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "search/scoring.h"
#include "store/history_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view query = input.substr(0, nul);
  const std::string_view command = nul == std::string_view::npos ? query : input.substr(nul + 1);

  std::vector<std::string> query_tokens;
  std::vector<std::string> command_tokens;
  quendrel::tokenize_command(query, query_tokens);
  quendrel::tokenize_command(command, command_tokens);
  for (const std::string& t : command_tokens) {
    if (t.empty() || t.find_first_of("\t\n\r \"'()-/:;=\\|ABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                         std::string::npos) {
      std::abort();
    }
  }
  quendrel::score_command(query_tokens, command_tokens);
  if (!command_tokens.empty() &&
      quendrel::score_command(command_tokens, command_tokens) == quendrel::UNMATCHED_SCORE) {
    std::abort();
  }
  return 0;
}
