/*
 * Finds where each shell keeps its history, turns that list into a commented TOML configuration,
 * and writes it once. find_history_files derives candidate paths from HOME or USERPROFILE,
 * XDG_DATA_HOME, HISTFILE, APPDATA and the cmd recorder's path, dropping empty and repeated ones.
 * compose_first_config renders every candidate as a [[source]] table with a TOML-quoted path.
 * run_first_run connects both to the real environment and file system, never replaces an existing
 * file, and reports which sources were found and which are still missing.
 */
#include "shell/first_run.h"

#include <cstdio>

#include "locations/history_path.h"
#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/standard_streams.h"

namespace quendrel {
namespace {

// A variable set to the empty string is treated as unset, so every caller needs to test only
// whether a value is present.
std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Joins `parts` below `base` with the platform's separator.
std::string under(std::string base, std::initializer_list<const char*> parts) {
  // Parts are joined one at a time. If any join fails, the whole result becomes empty, and add()
  // then skips it as an empty path.
  for (const char* part : parts) {
    platform::PathResult<std::string> joined = platform::join_path(base, part);
    if (!joined.ok()) return {};  // no exact form on this system: nothing to list
    base = std::move(joined.value);
  }
  return base;
}

// A TOML string for `text`: a literal string when it can be one, so Windows paths stay
// readable, else a basic string with its escapes.
std::string toml_string(const std::string& text) {
  // A TOML literal string cannot hold a single quote or a control byte, so any such byte forces
  // the basic form. For example, 'C:\Users\ann' stays literal, but it's fish becomes "it's fish".
  bool literal = true;
  for (unsigned char c : text) {
    if (c == '\'' || c < 0x20 || c == 0x7F) literal = false;
  }
  if (literal) return "'" + text + "'";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::vector<HistoryCandidate> find_history_files(const EnvLookup& env, const FileCheck& exists,
                                                 platform::UserDataConvention convention) {
  // The LocalAppData convention stands for Windows in every later choice: which home variable is
  // tried first, whether XDG_DATA_HOME counts, and where PowerShell's file is looked for.
  const bool windows = convention == platform::UserDataConvention::LocalAppData;
  // On Windows the profile folder is Git Bash's home too, and always a Windows path.
  std::optional<std::string> home = windows ? non_empty(env, "USERPROFILE") : std::nullopt;
  // HOME is the fallback when USERPROFILE is unset or empty, and it is the only choice on other
  // conventions. If home stays empty, every place derived from it is left out.
  if (!home) home = non_empty(env, "HOME");

  // fish and PowerShell on POSIX keep their files under the XDG data directory.
  std::optional<std::string> data_home;
  // XDG_DATA_HOME counts only off Windows and only when it starts with '/'. Otherwise the data
  // home is home/.local/share, so HOME=/home/ann gives /home/ann/.local/share.
  if (auto xdg = non_empty(env, "XDG_DATA_HOME"); xdg && !windows && (*xdg)[0] == '/') {
    data_home = xdg;
  } else if (home) {
    data_home = under(*home, {".local", "share"});
  }

  std::vector<HistoryCandidate> found;
  // Absent or empty paths, from an unset base variable or a failed join, are skipped. A path
  // already listed is skipped too, so the first shell to claim a path keeps it. With HISTFILE set
  // to ~/.bash_history, only the bash entry remains. exists is asked once per kept path.
  auto add = [&](const char* name, const char* format, const std::optional<std::string>& path) {
    if (!path || path->empty()) return;
    for (const HistoryCandidate& c : found) {
      if (c.path == *path) return;
    }
    found.push_back({name, format, *path, exists(*path)});
  };

  // bash; on Windows, Git Bash keeps the same file in the user's profile.
  if (home) add("bash", "bash", under(*home, {".bash_history"}));
  // A non-empty HISTFILE is taken as zsh's file and replaces ~/.zsh_history. It is listed even
  // when no home is known.
  if (auto histfile = non_empty(env, "HISTFILE")) {
    add("zsh", "zsh", histfile);
  } else if (home) {
    add("zsh", "zsh", under(*home, {".zsh_history"}));
  }
  if (data_home) add("fish", "fish", under(*data_home, {"fish", "fish_history"}));
  if (windows) {
    if (auto appdata = non_empty(env, "APPDATA")) {
      add("powershell", "powershell",
          under(*appdata, {"Microsoft", "Windows", "PowerShell", "PSReadLine",
                           "ConsoleHost_history.txt"}));
    }
  } else if (data_home) {
    add("powershell", "powershell",
        under(*data_home, {"powershell", "PSReadLine", "ConsoleHost_history.txt"}));
  }
  // resolve_history_path is asked for the recorder's path as if the program had been run with no
  // arguments. The writable array gives argv the non-const char pointers its type needs.
  char program[] = "quendrel";
  char* argv[] = {program, nullptr};
  const std::string recorder = resolve_history_path(1, argv, env, convention);
  // The bare file name means no per-user directory is known: nothing worth listing.
  if (recorder != CMD_HISTORY_FILE_NAME) add("cmd", "plain", recorder);
  return found;
}

std::string compose_first_config(const std::vector<HistoryCandidate>& candidates,
                                 const std::string& db_path, const std::string& machine,
                                 platform::UserDataConvention convention) {
  const bool windows = convention == platform::UserDataConvention::LocalAppData;
  // The db line stays commented, so the default is only shown. toml_string keeps it valid once a
  // user removes the "# ".
  std::string text =
      "# quendrel configuration, written by \"quendrel init\". Lines starting with # are\n"
      "# comments; \"~\", \"%VAR%\" and \"$VAR\" are expanded in paths.\n"
      "\n"
      "# The database of every command gathered. Default: " + db_path + "\n"
      "# db = " + toml_string(db_path) + "\n"
      "\n"
      "# Where a picked command goes: clipboard (falling back to OSC 52), osc52, stdout or\n"
      "# both. The shells' Ctrl+R scripts ask for stdout themselves.\n"
      "output = 'clipboard'\n"
      "\n"
      "# token: ranked search by words (the default); simple: plain substring search;\n"
      "# fuzzy: the query's letters in order, best match first. Ctrl+S switches on the screen.\n"
      "search = 'token'\n"
      "\n"
      "# Journals: the shells hooked by \"quendrel init SHELL\" append where, when and how\n"
      "# each command ran to files of their own in the journal folder, by default journal/\n"
      "# beside the database. For one history across machines, point every machine at the\n"
      "# same folder kept in step by Syncthing, OneDrive or Dropbox; each machine writes\n"
      "# only its own files there and reads all of them. Keep the database itself local:\n"
      "# a sync tool copies an SQLite file while it is being written (corrupt) and keeps\n"
      "# one machine's copy over another's (forked); journals never have two writers.\n";
  text += windows ? "# journal = '%OneDrive%\\quendrel'      # or '~\\Sync\\quendrel' for Syncthing\n"
                  : "# journal = '~/Sync/quendrel'          # Syncthing's default folder\n";
  // An empty machine name falls back to "laptop" as the example host. A name holding a quote, such
  // as O'Brien's PC, is written in basic form by toml_string.
  text +=
      "# journal = false                       # no journals, and no hooks writing them\n"
      "\n"
      "# The host name this machine's commands carry in the journals; by default the\n"
      "# machine's own name. Machines that share a journal folder need names of their own:\n"
      "# set one when two have the same name (cloned systems, WSL and its Windows host), in\n"
      "# this machine's file only, never in one synced to other machines.\n"
      "# host = " + toml_string(machine.empty() ? std::string("laptop") : machine) + "\n"
      "\n";
  text +=
      "# The history files to gather, one [[source]] each. `name` is shown beside every\n"
      "# command; `format` is bash, zsh, fish, powershell or plain (one command per line).\n"
      "# A history file synced from another machine can be one too, under a name of its\n"
      "# own; journals need no entry.\n";
  // Every shell's file is a source, found or not: a missing file is skipped without a word,
  // and the history a shell starts writing after this is read from its first command on.
  for (const HistoryCandidate& c : candidates) {
    text += "\n";
    // The mark goes directly above its [[source]] line, so it is tied to the one table that
    // follows.
    if (!c.exists) text += "# Not found yet when this file was written; read once it exists.\n";
    text += "[[source]]\n";
    text += "name = '" + c.name + "'\n";
    text += "format = '" + c.format + "'\n";
    text += "path = " + toml_string(c.path) + "\n";
  }
  return text;
}

int run_first_run(const std::string& config_path, const std::string& db_path) {
  // Binds the real environment and is_regular_file into the same callbacks that tests replace with
  // a map and a set. Only the check's value is read, and any error it carries is not reported.
  const EnvLookup env = [](const std::string& name) { return platform::get_env(name); };
  const std::vector<HistoryCandidate> candidates =
      find_history_files(
          env, [](const std::string& path) { return platform::is_regular_file(path).value; },
          platform::USER_DATA_CONVENTION);

  // Directories are created before anything else is written, so a failure here stops with the
  // platform's message and leaves no configuration file.
  if (const platform::PathResult<void> made = platform::create_parent_directories(config_path); !made.ok()) {
    platform::print_error("%s\n", made.error.c_str());
    return 1;
  }
  const std::string machine = platform::machine_name();
  const std::string text = compose_first_config(candidates, db_path, machine, platform::USER_DATA_CONVENTION);
  // write_new_file refuses to replace an existing file. AlreadyExists leaves that file untouched
  // and returns 1, just as a failed write does.
  switch (platform::write_new_file(config_path, text)) {
    case platform::NewFileResult::Written:
      break;
    case platform::NewFileResult::AlreadyExists:
      platform::print_error("quendrel: %s already exists; it was left as it is\n", config_path.c_str());
      return 1;
    case platform::NewFileResult::Failed:
      platform::print_error("quendrel: cannot write a configuration to %s\n", config_path.c_str());
      return 1;
  }

  std::string found;
  std::string missing;
  for (const HistoryCandidate& c : candidates) {
    // Each name goes into the found or the missing list, starting with a space and then separated
    // by commas. For example, bash and fish give " bash, fish", printed as "sources: bash, fish".
    std::string& names = c.exists ? found : missing;
    names += names.empty() ? " " : ", ";
    names += c.name;
  }
  platform::write_text(platform::StandardStream::Output, "quendrel: wrote a configuration to " + config_path + "\n");
  if (!found.empty()) std::printf("quendrel: sources:%s\n", found.c_str());
  if (!missing.empty()) std::printf("quendrel: not found yet, read once they exist:%s\n", missing.c_str());
  // With no candidates the written file has no [[source]] tables, so the user is told to add them
  // by hand.
  if (candidates.empty()) std::printf("quendrel: no history file known here; add [[source]] entries there\n");
  if (!machine.empty()) {
    // Said once here, since a name shared with another machine only shows much later, in
    // the search of a third.
    platform::write_text(platform::StandardStream::Output,
                         "quendrel: journals record this machine as host \"" + machine +
                             "\" (set host there if another machine has that name)\n");
  }
  std::printf("quendrel: bind Ctrl+R with \"quendrel init SHELL\" (bash, zsh, fish, powershell, clink)\n");
  return 0;
}

}  // namespace quendrel
