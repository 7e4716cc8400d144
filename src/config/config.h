// The settings of one run, read from the TOML configuration file.
// Plain values; load_config is safe to call from any one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendrel {

enum class HistoryFormat : std::int32_t { Bash = 0, Zsh = 1, Plain = 2, Fish = 3, PowerShell = 4 };
enum class OutputMode : std::int32_t { Clipboard = 0, Osc52 = 1, Stdout = 2, Both = 3 };
enum class SearchMode : std::int32_t { Simple = 0, TokenIndex = 1 };

// One history file to gather.
struct SourceSpec {
  std::string name;  // as written; recorded with every command of the source
  HistoryFormat format = HistoryFormat::Plain;
  std::string path;  // expanded; named an existing regular file at load time

  bool operator==(const SourceSpec&) const = default;
};

struct Config {
  std::string db_path;  // expanded; empty means the default location
  OutputMode output = OutputMode::Clipboard;
  SearchMode search = SearchMode::TokenIndex;
  std::vector<SourceSpec> sources;
  // [cmd] hotkey: the key that opens the search inside `quendrel cmd`, as written ("ctrl-r",
  // "off"); the cmd module reads the word.
  std::string cmd_hotkey = "ctrl-r";
  bool secrets = true;              // leave out commands that hold a credential
  std::vector<std::string> ignore;  // the user's own patterns of commands never stored
  bool journal = true;              // journal = false turns journals and their hooks off
  std::string journal_dir;          // journal = "PATH", expanded; empty: the default folder
  std::string host;                 // host = "NAME"; empty: this machine's name
};

// Reads the configuration file at `path` into `config` (reset to the defaults first).
// False when the file cannot be read or is not valid TOML: "TOML parse error (PATH): MESSAGE"
// has then been printed and `config` holds the defaults. Content problems are silent, except
// an `ignore` pattern that is not a valid regular expression: "TOML parse error (PATH):
// invalid regular expression in ignore: MESSAGE (line L, column C)".
// A source path that cannot be converted (Windows only) also fails the load: the line to
// print goes to `*path_error` when given (nothing printed), else to standard error.
bool load_config(const std::string& path, Config& config, std::string* path_error = nullptr);

}  // namespace quendrel
