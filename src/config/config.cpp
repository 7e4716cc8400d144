#include "config/config.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string_view>

#include "locations/expand_path.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/standard_streams.h"

namespace quendrel {

namespace {

OutputMode output_from_word(std::string_view word) {
  if (word == "osc52") return OutputMode::Osc52;
  if (word == "stdout") return OutputMode::Stdout;
  if (word == "both") return OutputMode::Both;
  return OutputMode::Clipboard;
}

SearchMode search_from_word(std::string_view word) {
  return word == "simple" ? SearchMode::Simple : SearchMode::TokenIndex;
}

HistoryFormat format_from_word(std::string_view word) {
  if (word == "bash") return HistoryFormat::Bash;
  if (word == "zsh") return HistoryFormat::Zsh;
  if (word == "fish") return HistoryFormat::Fish;
  if (word == "powershell") return HistoryFormat::PowerShell;
  return HistoryFormat::Plain;
}

const std::string* string_at(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return nullptr;
  const auto* value = node->as_string();
  return value == nullptr ? nullptr : &value->get();
}

// The whole file, or nullopt with `error` set to the C runtime's reason.
std::optional<std::string> read_file(const std::string& path, std::string& error) {
  std::FILE* file = platform::open_file(path, "rb");
  if (file == nullptr) {
    error = "fopen " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int saved_errno = errno;
  std::fclose(file);
  if (failed) {
    error = "fread " + path + ": " + std::strerror(saved_errno);
    return std::nullopt;
  }
  return text;
}

// False only when the source's path cannot be converted (Windows); `path_error` then holds
// the line to print.
bool add_source(const toml::table& table, Config& config, std::string& path_error) {
  const std::string* name = string_at(table, "name");
  const std::string* format = string_at(table, "format");
  const std::string* path = string_at(table, "path");
  if (name == nullptr || format == nullptr || path == nullptr) return true;
  std::string expanded;
  if (!expand_path(*path, expanded)) return true;
  const platform::PathResult<bool> regular = platform::is_regular_file(expanded);
  if (!regular.ok()) {
    path_error = regular.error;
    return false;
  }
  if (regular.value) config.sources.push_back(SourceSpec{*name, format_from_word(*format), std::move(expanded)});
  return true;
}

// Where a byte of 0x80 or above stands outside every string and comment, as a 1-based line
// and column; nullopt when there is none. TOML allows such bytes only inside strings and
// comments, and toml++ 3.3 reaches an unreachable branch (undefined behaviour) when it asks
// whether some of those characters are whitespace, so they must not get that far. After a
// backslash in a multi-line string, the next byte (the first non-blank one, after a
// line-ending backslash) counts as outside.
// A quote opens a string only where a key or a value may begin; anywhere else the parser
// takes it as part of a bare token and scans on, so what follows counts as outside too.
struct TextPosition {
  unsigned line = 1;
  unsigned column = 1;
};

std::optional<TextPosition> non_ascii_outside_strings(std::string_view text) {
  TextPosition at;
  std::size_t i = 0;
  auto advance = [&](std::size_t n) {
    for (; n > 0 && i < text.size(); --n, ++i) {
      if (text[i] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
    }
  };
  auto starts = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
  auto high = [&] { return static_cast<unsigned char>(text[i]) >= 0x80; };
  auto blank = [&] { return std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos; };
  char last = '\n';  // the last byte outside strings and comments that was not a blank
  auto token_start = [&] { return std::string_view("\n=[,{.").find(last) != std::string_view::npos; };
  while (i < text.size()) {
    if (high()) return at;
    const char c = text[i];
    const bool opens = token_start();
    if (c == '\n' || (c != ' ' && c != '\t' && c != '\r')) last = c;
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') advance(1);
    } else if (c == '"' && opens) {
      const bool multi = starts(R"(""")");
      advance(multi ? 3 : 1);
      while (i < text.size() && !(multi ? starts(R"(""")") : text[i] == '"' || text[i] == '\n')) {
        if (text[i] != '\\') {
          advance(1);
          continue;
        }
        advance(1);
        // In a multi-line string the parser asks whether the escaped character is a blank.
        if (multi && i < text.size() && high()) return at;
        const std::size_t next = text.find_first_not_of(" \t\r", i);
        if (multi && next != std::string_view::npos && text[next] == '\n') {
          while (i < text.size() && blank()) advance(1);  // the parser skips these as blanks
          if (i < text.size() && high()) return at;
        } else {
          advance(1);  // the escaped character
        }
      }
      advance(multi ? 3 : 1);
    } else if (c == '\'' && opens) {
      const bool multi = starts("'''");
      advance(multi ? 3 : 1);
      while (i < text.size() && !(multi ? starts("'''") : text[i] == '\'' || text[i] == '\n')) {
        advance(1);
      }
      advance(multi ? 3 : 1);
    } else {
      advance(1);
    }
  }
  return std::nullopt;
}

}  // namespace

bool load_config(const std::string& path, Config& config, std::string* path_error) {
  config = Config{};

  std::string error;
  std::optional<std::string> text = read_file(path, error);
  if (!text) {
    platform::print_error("TOML parse error (%s): %s\n", path.c_str(), error.c_str());
    return false;
  }
  if (const std::optional<TextPosition> bad = non_ascii_outside_strings(*text)) {
    platform::print_error(
        "TOML parse error (%s): non-ASCII character outside a string or comment (line %u, column %u)\n",
        path.c_str(), bad->line, bad->column);
    return false;
  }
  auto report = [&path](const toml::parse_error& e) {
    platform::print_error("TOML parse error (%s): %.*s (line %u, column %u)\n", path.c_str(),
                          static_cast<int>(e.description().size()), e.description().data(),
                          static_cast<unsigned>(e.source().begin.line),
                          static_cast<unsigned>(e.source().begin.column));
  };
  // Where the parser would scan non-ASCII text as part of a bare token, the check above can
  // be wrong about what is a string. A copy with every such byte turned into '?', which no
  // bare key or value may hold, parses only when they all stand in strings and comments.
  std::string ascii = *text;
  bool any_non_ascii = false;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      c = '?';
      any_non_ascii = true;
    }
  }
  if (any_non_ascii) {
    toml::parse_result shape = toml::parse(ascii, std::string_view(path));
    if (!shape) {
      report(shape.error());
      return false;
    }
  }
  toml::parse_result parsed = toml::parse(*text, std::string_view(path));
  if (!parsed) {
    report(parsed.error());
    return false;
  }
  const toml::table& root = parsed.table();

  if (const std::string* db = string_at(root, "db")) {
    std::string expanded;
    if (expand_path(*db, expanded)) config.db_path = std::move(expanded);
  }
  if (const std::string* output = string_at(root, "output")) config.output = output_from_word(*output);
  if (const std::string* search = string_at(root, "search")) config.search = search_from_word(*search);
  if (const toml::node* cmd = root.get("cmd"); cmd != nullptr && cmd->as_table() != nullptr) {
    if (const std::string* hotkey = string_at(*cmd->as_table(), "hotkey")) config.cmd_hotkey = *hotkey;
  }
  if (const toml::node* secrets = root.get("secrets")) {
    if (const auto* on = secrets->as_boolean()) config.secrets = on->get();
  }
  if (const toml::node* journal = root.get("journal")) {
    if (const auto* on = journal->as_boolean()) {
      config.journal = on->get();
    } else if (const auto* folder = journal->as_string()) {
      // Like `db`: a path that does not expand leaves the default folder.
      std::string expanded;
      if (!folder->get().empty() && expand_path(folder->get(), expanded)) config.journal_dir = std::move(expanded);
    }
  }
  if (const std::string* host = string_at(root, "host")) config.host = *host;
  if (const toml::node* ignore = root.get("ignore")) {
    if (const toml::array* list = ignore->as_array()) {
      for (const toml::node& element : *list) {
        const auto* pattern = element.as_string();
        if (pattern == nullptr) continue;
        // Checked here, where its place in the file is known; the store compiles it again.
        try {
          std::regex(pattern->get(), std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
          platform::print_error(
              "TOML parse error (%s): invalid regular expression in ignore: %s (line %u, column %u)\n",
              path.c_str(), e.what(), static_cast<unsigned>(element.source().begin.line),
              static_cast<unsigned>(element.source().begin.column));
          config = Config{};
          return false;
        }
        config.ignore.push_back(pattern->get());
      }
    }
  }
  if (const toml::node* sources = root.get("source")) {
    if (const toml::array* list = sources->as_array()) {
      for (const toml::node& element : *list) {
        const toml::table* table = element.as_table();
        std::string unconvertible;
        if (table == nullptr || add_source(*table, config, unconvertible)) continue;
        if (path_error != nullptr) {
          *path_error = std::move(unconvertible);
        } else {
          platform::print_error("%s\n", unconvertible.c_str());
        }
        config = Config{};
        return false;
      }
    }
  }
  return true;
}

}  // namespace quendrel
