// The embedded SQL texts and the catalog of named statements built from them.
// schema_sql/queries_sql/query_sql are thread-safe: the catalog is built once under a
// function-local static and only read afterwards.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace quendrel {

using QueryCatalog = std::unordered_map<std::string, std::string>;

// The schema script (embedded resource 101), or "" when it cannot be loaded.
const char* schema_sql();

// The named-statement script (embedded resource 102), or "" when it cannot be loaded.
const char* queries_sql();

// Splits a named-statement script into name -> SQL text.
QueryCatalog parse_query_script(std::string_view text);

// The SQL text of the statement `name`, valid for the life of the process; null (after
// printing "Missing embedded SQL query: NAME") when the name is unknown or its text empty.
const char* query_sql(const char* name);

}  // namespace quendrel
