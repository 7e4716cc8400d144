/*
 * Turns a finished search child's exit code and captured streams into a SearchOutcome, and builds
 * the argument list that the child is launched with. run_search chains the two steps: it builds
 * the arguments, runs the program through platform::run_console_child, and passes the result to
 * interpret_search.
 */
#include "cmd_module/search_session.h"

#include <optional>
#include <vector>

#include "platform/console_child.h"

namespace quendrel {

namespace {

// Cuts at the first CR or LF; with neither present, npos keeps the whole text, and "x\r\ny" gives
// "x".
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  return line;
}

}  // namespace

SearchOutcome interpret_search(int exit_code, const std::string& output, const std::string& errors) {
  using Kind = SearchOutcome::Kind;
  // Only trailing line ends are stripped, so inner and edge spaces survive; output made only of
  // line ends falls through to the failure path.
  if (exit_code == 0) {
    std::string picked = output;
    while (!picked.empty() && (picked.back() == '\n' || picked.back() == '\r')) picked.pop_back();
    if (!picked.empty()) return {Kind::Picked, std::move(picked)};
  }
  // Exit 1 with any text on standard error is a failure, not a cancel.
  if (exit_code == 1 && errors.empty()) return {Kind::Cancelled, {}};
  std::string why = first_line(errors);
  // Empty errors, or errors that begin with a line end, yield the exit-code message.
  if (why.empty()) why = "the search ended with exit code " + std::to_string(exit_code);
  return {Kind::Unavailable, std::move(why)};
}

std::vector<std::string> search_arguments(const std::string& config_path, const SearchPlaceArguments& place,
                                          const std::string& query) {
  std::vector<std::string> arguments{"-c", config_path, "--output", "stdout"};
  // A cwd that is present but empty is dropped, just like one that is absent.
  if (place.cwd && !place.cwd->empty()) arguments.insert(arguments.end(), {"--cwd", *place.cwd});
  if (!place.session.empty()) arguments.insert(arguments.end(), {"--session", place.session});
  // Last, where no option can take it for its value; an empty query would be taken for no
  // query anyway.
  if (!query.empty()) arguments.push_back(query);
  return arguments;
}

SearchOutcome run_search(const std::string& program, const std::string& config_path,
                         const SearchPlaceArguments& place, const std::string& query) {
  std::string error;
  const std::optional<platform::ConsoleChildResult> ran =
      platform::run_console_child(program, search_arguments(config_path, place, query), error);
  // A launch that fails never reaches interpret_search; the launcher's error text becomes the
  // reason.
  if (!ran) return {SearchOutcome::Kind::Unavailable, error};
  return interpret_search(ran->exit_code, ran->output, ran->errors);
}

}  // namespace quendrel
