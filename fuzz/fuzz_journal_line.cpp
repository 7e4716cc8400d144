// A journal line that decodes encodes back to a line that decodes to the same entry, with
// exactly nine fields and no line end inside; and a directory key is its own key, in either
// style.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "journal/directory_key.h"
#include "journal/journal_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<quendrel::JournalEntry> entry = quendrel::decode_journal_line(input)) {
    if (entry->command.empty()) std::abort();
    const std::string line = quendrel::encode_journal_line(*entry);
    const std::string_view body(line.data(), line.size() - 1);
    if (line.back() != '\n' || body.find_first_of("\r\n") != std::string_view::npos) std::abort();
    if (std::count(body.begin(), body.end(), '\t') != 8) std::abort();
    if (quendrel::decode_journal_line(body) != entry) std::abort();
  }
  for (const quendrel::PathStyle style : {quendrel::PathStyle::Posix, quendrel::PathStyle::Windows}) {
    const std::string key = quendrel::directory_key(input, style);
    if (quendrel::directory_key(key, style) != key) std::abort();
  }
  return 0;
}
