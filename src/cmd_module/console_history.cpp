#include "cmd_module/console_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_history.h"
#include "platform/standard_streams.h"
#include "platform/utf8.h"

namespace quendrel {

namespace {

constexpr char32_t REPLACEMENT = 0xfffd;

bool high_surrogate(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool low_surrogate(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

std::vector<std::string> parse_console_history(std::u16string_view text) {
  std::vector<std::string> entries;
  std::string entry;
  bool open = false;  // an entry has begun and not been ended by a NUL
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == 0) {
      entries.push_back(std::move(entry));
      entry.clear();
      open = false;
      continue;
    }
    open = true;
    char32_t code_point = u;
    if (high_surrogate(u) && i + 1 < text.size() && low_surrogate(text[i + 1])) {
      code_point = 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) +
                   (static_cast<char32_t>(text[i + 1]) - 0xdc00);
      ++i;
    } else if (high_surrogate(u) || low_surrogate(u)) {
      code_point = REPLACEMENT;
    }
    platform::append_utf8(entry, code_point);
  }
  if (open) entries.push_back(std::move(entry));
  return entries;
}

std::string encode_history_entries(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& entry : entries) {
    out += entry;
    out += '\0';
  }
  return out;
}

std::vector<std::string> decode_history_entries(std::string_view bytes) {
  std::vector<std::string> entries;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    entries.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return entries;
}

std::string as_captured(std::string_view entry) {
  std::string out;
  while (!entry.empty()) {
    platform::Utf8Char c;
    if (platform::decode_utf8(entry, c) != platform::Utf8Status::Valid) c = {0xfffd, 1};
    const bool control = c.code_point < 0x20 || (c.code_point >= 0x7f && c.code_point <= 0x9f);
    if (!control) out.append(entry.substr(0, c.length));
    entry.remove_prefix(c.length);
  }
  return out;
}

void ConsoleHistoryResolver::entered(std::string_view line) {
  if (!known_ || line.empty()) return;
  // cmd.exe's console does not add a repeat of its newest entry.
  if (!known_->empty() && known_->back() == line) return;
  if (known_->size() == HISTORY_SIZE) known_->erase(known_->begin());
  known_->emplace_back(line);
}

std::optional<std::string> ConsoleHistoryResolver::resolve(std::string_view) {
  for (int read = 0; read < reads_; ++read) {
    if (read > 0) pause_();
    std::optional<std::vector<std::string>> now = source_();
    if (!now) {
      ++failed_reads_;
      known_.reset();  // this line went in unseen
      return std::nullopt;
    }
    for (std::string& entry : *now) entry = as_captured(entry);
    if (!known_) {
      // Nothing to compare with: the newest entry may be an older line's.
      known_ = std::move(*now);
      return std::nullopt;
    }
    if (*now == *known_) continue;
    if (now->empty()) {  // emptied (Alt+F7): nothing ran from it
      known_ = std::move(*now);
      return std::nullopt;
    }
    // Usually the known history plus the one new entry (the oldest may have gone).
    std::vector<std::string> before(now->begin(), now->end() - 1);
    std::vector<std::string> expected = *known_;
    if (expected.size() == HISTORY_SIZE && before.size() == HISTORY_SIZE - 1)
      expected.erase(expected.begin());
    if (before != expected) ++mismatches_;
    known_ = std::move(*now);
    return known_->back();
  }
  return std::nullopt;
}

std::optional<std::uint32_t> console_history_helper_pid(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--console-history") != 0) return std::nullopt;
  const char* text = argv[2];
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  const unsigned long long pid = std::strtoull(text, &end, 10);
  if (*end != '\0' || pid == 0 || pid > 0xffffffffULL) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

int run_console_history_helper(std::uint32_t shell_pid) {
  std::string error;
  const std::optional<std::u16string> history = platform::read_console_history(shell_pid, error);
  if (!history) {
    std::fprintf(stderr, "quendrel-cmd: console history not available: %s\n", error.c_str());
    return HELPER_UNAVAILABLE;
  }
  const std::string out = encode_history_entries(parse_console_history(*history));
  platform::make_stdout_binary();
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return HELPER_UNAVAILABLE;
  return 0;
}

}  // namespace quendrel
