// The tokenizer and the scoring of a command against a query (split at the first NUL byte).
// Tokens are never empty, hold no separator and no upper-case ASCII letter; a command always
// matches a query made of its own tokens; the import's own tokenizer gives the same tokens,
// each cut to the indexed prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "search/scoring.h"
#include "store/history_record.h"
#include "store/token_rows.h"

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
  quendrel::TokenRows rows;
  rows.add(0, command);
  rows.place({std::int64_t{1}});
  std::vector<std::string> indexed(command_tokens.size());
  std::size_t count = 0;
  for (quendrel::TokenRows::Cursor cursor(rows); !cursor.at_end(); cursor.next(), ++count) {
    const quendrel::TokenRows::Row row = cursor.row();
    if (row.id != 1 || row.pos >= indexed.size() || !indexed[row.pos].empty()) std::abort();
    indexed[row.pos] = row.token;
  }
  if (count != command_tokens.size()) std::abort();
  for (std::size_t i = 0; i < indexed.size(); ++i) {
    if (indexed[i] != command_tokens[i].substr(0, quendrel::MAX_INDEXED_TOKEN)) std::abort();
  }
  quendrel::score_command(query_tokens, command_tokens);
  if (!command_tokens.empty() &&
      quendrel::score_command(command_tokens, command_tokens) == quendrel::UNMATCHED_SCORE) {
    std::abort();
  }
  return 0;
}
