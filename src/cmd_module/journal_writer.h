// The recorder's journal: one line per command line the user enters, with the time, the host,
// this recorder run's session, the hosted shell's name and the directory the shell is in, in
// a file of its own in the journal folder ("SESSION.journal"). The exit status and the
// duration stay unknown: the recorder sees keys and output, not how a command ended.
//
// Not thread-safe: the input relay owns its JournalWriter, as it owns the HistoryWriter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace quendrel {

class JournalWriter {
 public:
  // The hosted shell's current directory; nullopt when it cannot be told.
  using Directory = std::function<std::optional<std::string>()>;
  // Milliseconds since the Unix epoch.
  using Clock = std::function<std::int64_t()>;
  // Shows a one-line message (without its line end) to the user.
  using Notice = std::function<void(const std::string& message)>;

  // `directory` is the journal folder, made (private) when missing; empty turns the writer
  // off. `session` names the file and goes into every line with `host` and `shell`.
  JournalWriter(std::string directory, std::string host, std::string session, std::string shell,
                Directory cwd, Clock clock, Notice notice);

  // Journals `line` trimmed of blanks and tabs; an empty one is not journaled. A file that
  // cannot be written is told through the notice once per writer; later lines are tried again.
  void record(std::string_view line);

  // Takes the shell's directory now, for the next line recorded: called before keys that may
  // end a line reach the shell, since a line is often recorded only once the shell has it and
  // may have run it already (a `cd` would then be journaled in its own destination).
  void note_directory();

  // The file the lines go to; empty when the writer is off.
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  std::string host_;
  std::string session_;
  std::string shell_;
  Directory cwd_;
  std::optional<std::optional<std::string>> noted_;  // note_directory()'s, until a line takes it
  Clock clock_;
  Notice notice_;
  bool told_ = false;
};

// The writer for this recorder run: the journal folder and host name from quendrel's
// configuration `config` (the defaults when there is none), a new session, the shell's name
// ("cmd" on Windows, else the name of the hosted shell's program) and the current directory of
// the shell process `shell_pid`.
JournalWriter make_journal_writer(Config config, const std::string& shell_program, std::uint32_t shell_pid,
                                  JournalWriter::Notice notice);

}  // namespace quendrel
