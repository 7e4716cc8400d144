// Opens quendrel's search screen from inside the recorder by running the quendrel executable
// that loaded this module (`quendrel -c CONFIG --output stdout --cwd DIR --session ID QUERY`,
// the hosted shell's directory and the recorder's session telling the screen's filters where
// it stands). The child draws on the
// same terminal (the picker opens the console device itself) and prints the pick, alone, on
// its standard output. Running the program instead of linking the search keeps the module free
// of the store, sync and picker, and the search exactly the one `quendrel` runs.
// The caller pauses its relays and hands the terminal's mode over around the call.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendrel {

struct SearchOutcome {
  enum class Kind { Picked, Cancelled, Unavailable };
  Kind kind = Kind::Cancelled;
  // Picked: the command, without its line end. Unavailable: why, as one line.
  std::string text;
};

// Where the search stands: the hosted shell's current directory (nothing when it cannot be
// told) and the recorder's journal session.
struct SearchPlaceArguments {
  std::optional<std::string> cwd;
  std::string session;
};

// The arguments of the search run, the program's name left out; the query comes last, and
// an empty one is left out.
std::vector<std::string> search_arguments(const std::string& config_path, const SearchPlaceArguments& place,
                                          const std::string& query);

// Runs the search with `query` as its initial query, blocking until it closes.
// `program` is the quendrel executable, `config_path` the configuration it is to read.
SearchOutcome run_search(const std::string& program, const std::string& config_path,
                         const SearchPlaceArguments& place, const std::string& query);

// The outcome of a finished search run, from its exit code and its two output streams:
// exit 0 with a line is a pick; exit 1 with nothing on standard error is Escape; anything
// else is a search that could not open (the first line of standard error says why).
SearchOutcome interpret_search(int exit_code, const std::string& output, const std::string& errors);

}  // namespace quendrel
