#include "config/config.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/locations.h"
#include "platform/paths.h"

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
  std::FILE* file = std::fopen(path.c_str(), "rb");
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

void add_source(const toml::table& table, Config& config) {
  const std::string* name = string_at(table, "name");
  const std::string* format = string_at(table, "format");
  const std::string* path = string_at(table, "path");
  if (name == nullptr || format == nullptr || path == nullptr) return;
  std::string expanded;
  if (!expand_path(*path, expanded)) return;
  if (!platform::is_regular_file(expanded)) return;
  config.sources.push_back(SourceSpec{*name, format_from_word(*format), std::move(expanded)});
}

}  // namespace

bool load_config(const std::string& path, Config& config) {
  config = Config{};

  std::string error;
  std::optional<std::string> text = read_file(path, error);
  if (!text) {
    std::fprintf(stderr, "TOML parse error (%s): %s\n", path.c_str(), error.c_str());
    return false;
  }
  toml::parse_result parsed = toml::parse(*text, std::string_view(path));
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    std::fprintf(stderr, "TOML parse error (%s): %.*s (line %u, column %u)\n", path.c_str(),
                 static_cast<int>(e.description().size()), e.description().data(),
                 static_cast<unsigned>(e.source().begin.line), static_cast<unsigned>(e.source().begin.column));
    return false;
  }
  const toml::table& root = parsed.table();

  if (const std::string* db = string_at(root, "db")) {
    std::string expanded;
    if (expand_path(*db, expanded)) config.db_path = std::move(expanded);
  }
  if (const std::string* output = string_at(root, "output")) config.output = output_from_word(*output);
  if (const std::string* search = string_at(root, "search")) config.search = search_from_word(*search);
  if (const toml::node* sources = root.get("source")) {
    if (const toml::array* list = sources->as_array()) {
      for (const toml::node& element : *list) {
        if (const toml::table* table = element.as_table()) add_source(*table, config);
      }
    }
  }
  return true;
}

}  // namespace quendrel
