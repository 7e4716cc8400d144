#include "cmd_module/search_session.h"

#include <optional>
#include <vector>

#include "platform/console_child.h"

namespace quendrel {

namespace {

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  return line;
}

}  // namespace

SearchOutcome interpret_search(int exit_code, const std::string& output, const std::string& errors) {
  using Kind = SearchOutcome::Kind;
  if (exit_code == 0) {
    std::string picked = output;
    while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
    if (!picked.empty()) return {Kind::Picked, std::move(picked)};
  }
  if (exit_code == 1 && errors.empty()) return {Kind::Cancelled, {}};
  std::string why = first_line(errors);
  if (why.empty()) why = "the search ended with exit code " + std::to_string(exit_code);
  return {Kind::Unavailable, std::move(why)};
}

SearchOutcome run_search(const std::string& program, const std::string& config_path,
                         const std::string& query) {
  std::vector<std::string> arguments{"-c", config_path, "--output", "stdout"};
  // An empty query is left out: it would be taken for no query anyway.
  if (!query.empty()) arguments.push_back(query);
  std::string error;
  const std::optional<platform::ConsoleChildResult> ran =
      platform::run_console_child(program, arguments, error);
  if (!ran) return {SearchOutcome::Kind::Unavailable, error};
  return interpret_search(ran->exit_code, ran->output, ran->errors);
}

}  // namespace quendrel
