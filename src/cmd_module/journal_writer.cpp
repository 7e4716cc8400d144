/*
 * Writes one journal entry per entered line into a per-session file. The constructor turns the
 * folder and session into the file path. record() trims the line, stamps it and appends it in one
 * write. note_directory() stores a snapshot of the shell's directory that the next record() uses
 * once. make_journal_writer builds the writer from the configuration, a new "cmd" session id, the
 * shell's name, and live callbacks for the shell's directory and the wall clock.
 */
#include "cmd_module/journal_writer.h"

#include <chrono>
#include <utility>

#include "config/journal_settings.h"
#include "journal/journal_line.h"
#include "locations/locations.h"
#include "platform/paths.h"
#include "platform/process_directory.h"
#include "platform/user_files.h"

namespace quendrel {

JournalWriter::JournalWriter(std::string directory, std::string host, std::string session, std::string shell,
                             Directory cwd, Clock clock, Notice notice)
    : host_(std::move(host)),
      session_(std::move(session)),
      shell_(std::move(shell)),
      cwd_(std::move(cwd)),
      clock_(std::move(clock)),
      notice_(std::move(notice)) {
  // With no folder, file_ stays empty, and record() and note_directory() then do nothing.
  if (directory.empty()) return;
  // quendrel's own folder, made private as the search makes it; a failure shows at the first
  // line.
  (void)platform::create_directories(directory);
  // If the join fails, file_ stays empty and the writer is off, just as with no folder.
  if (platform::PathResult<std::string> joined = platform::join_path(directory, session_ + JOURNAL_FILE_SUFFIX);
      joined.ok()) {
    file_ = std::move(joined.value);
  }
}

void JournalWriter::record(std::string_view line) {
  if (file_.empty()) return;
  // "\t dir \t" is trimmed to "dir"; a line of only blanks and tabs gives npos and is not
  // journaled.
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  const auto last = line.find_last_not_of(" \t");
  JournalEntry entry;
  entry.start_ms = clock_();
  entry.host = host_;
  entry.session = session_;
  entry.shell = shell_;
  // A noted directory wins over a fresh query and is used only once. The outer optional tells
  // whether anything was noted, the inner whether it could be read; an unreadable directory is
  // journaled as "".
  entry.cwd = (noted_ ? *noted_ : cwd_()).value_or(std::string());
  noted_.reset();
  entry.command.assign(line.substr(first, last - first + 1));
  // The one writer of its file; a line goes out in one write.
  if (platform::append_to_file(file_, encode_journal_line(entry))) return;
  // told_ is never cleared, so each writer gives one notice even if writes later work and then
  // fail again.
  if (!told_ && notice_) {
    told_ = true;
    notice_("quendrel-cmd: cannot write " + file_ + "; commands are not journaled while it fails");
  }
}

void JournalWriter::note_directory() {
  if (!file_.empty()) noted_ = cwd_();
}

namespace {

std::string shell_name(const std::string& program) {
#if QUENDREL_HOSTS_CMD
  (void)program;
  return "cmd";
#else
  // Other hosts use the last "/" part of the path: "/bin/bash" gives "bash", and a path ending in
  // "/" gives "sh".
  const auto slash = program.find_last_of('/');
  std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  return name.empty() ? "sh" : name;
#endif
}

}  // namespace

JournalWriter make_journal_writer(Config config, const std::string& shell_program, std::uint32_t shell_pid,
                                  JournalWriter::Notice notice) {
  // An empty db_path is filled from the default first, because the journal folder is found from
  // it. If no folder results, value_or gives "" and the writer is off.
  if (config.db_path.empty()) {
    if (platform::PathResult<std::string> db_path = default_db_path(); db_path.ok()) {
      config.db_path = std::move(db_path.value);
    }
  }
  std::string directory = journal_directory(config, config.db_path).value_or(std::string());
  return JournalWriter(
      std::move(directory), host_name(config), new_session_id("cmd"), shell_name(shell_program),
      [shell_pid] { return platform::process_current_directory(shell_pid); },
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      std::move(notice));
}

}  // namespace quendrel
