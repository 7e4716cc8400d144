#include "store/query_catalog.h"

#include <mutex>
#include <string>

#include "platform/resources.h"
#include "store/diagnostics.h"

namespace quendrel {

namespace {

constexpr int SCHEMA_RESOURCE_ID = 101;
constexpr int QUERIES_RESOURCE_ID = 102;
constexpr std::string_view MARKER = "-- name:";

// Copies the resource into `cache` on first success; an empty result is retried next time.
// Once filled the string never changes, so the pointer handed out stays valid.
const char* cached_resource(int id, std::string& cache, std::mutex& mutex) {
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.empty()) cache.assign(platform::embedded_resource(id));
  return cache.empty() ? "" : cache.c_str();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

const QueryCatalog& catalog() {
  static const QueryCatalog instance = parse_query_script(queries_sql());
  return instance;
}

}  // namespace

const char* schema_sql() {
  static std::string text;
  static std::mutex mutex;
  return cached_resource(SCHEMA_RESOURCE_ID, text, mutex);
}

const char* queries_sql() {
  static std::string text;
  static std::mutex mutex;
  return cached_resource(QUERIES_RESOURCE_ID, text, mutex);
}

QueryCatalog parse_query_script(std::string_view text) {
  QueryCatalog result;
  std::string name;
  std::string body;
  const auto store = [&] { result[name] = std::string(trim(body)); };

  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.substr(0, MARKER.size()) == MARKER) {
      if (!name.empty()) store();
      name = std::string(trim(line.substr(MARKER.size())));
      body.clear();
    } else if (!name.empty()) {
      body.append(line);
      body.push_back('\n');
    }
  }
  if (!name.empty()) store();
  return result;
}

const char* query_sql(const char* name) {
  if (name != nullptr) {
    const QueryCatalog& queries = catalog();
    const auto it = queries.find(name);
    if (it != queries.end() && !it->second.empty()) return it->second.c_str();
  }
  print_diagnostic(std::string("Missing embedded SQL query: ") + (name != nullptr ? name : "(null)"));
  return nullptr;
}

}  // namespace quendrel
