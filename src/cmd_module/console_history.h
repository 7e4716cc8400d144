// cmd.exe's own command history as a source of the lines the capture cannot follow (Tab
// completion, F7's list, F2/F4/F9, a line edited by a program), and the helper that reads it.
//
// The console keeps, for cmd.exe, the lines it ran, oldest first, without a repeat of the
// newest. The resolver keeps its own copy of what that history should hold (every line the
// capture recorded, by the same rules); after an Enter the capture could not follow it reads
// the console's history and takes its newest entry when the history has changed, so nothing is
// recorded for a line the console did not add or when the history cannot be read.
//
// Reading costs a process start (the helper attaches to the shell's console), so it is done
// only for the lines the capture could not follow; each read also checks the capture's
// recent certain lines against the console, counted in mismatches().
//
// Not thread-safe: owned by the input relay, like the capture.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel {

// UTF-16 history text (each entry ended by a NUL; a last entry without one is taken too) as
// UTF-8 entries, oldest first. A lone surrogate becomes U+FFFD.
std::vector<std::string> parse_console_history(std::u16string_view text);

// The helper's output: each entry followed by one NUL byte (a command line holds none).
std::string encode_history_entries(const std::vector<std::string>& entries);
std::vector<std::string> decode_history_entries(std::string_view bytes);

// A command as the capture records it: control characters left out, as typing never puts
// them in a line.
std::string as_captured(std::string_view entry);

class ConsoleHistoryResolver {
 public:
  // Reads the console's history (entries as from parse_console_history), or nullopt when it
  // cannot be read.
  using Source = std::function<std::optional<std::vector<std::string>>()>;
  // Waits a little before the history is read again (the console may not have taken the Enter
  // yet when the first read runs).
  using Pause = std::function<void()>;

  // Commands the console keeps for cmd.exe by default; the oldest goes first.
  static constexpr std::size_t HISTORY_SIZE = 50;

  // `reads` >= 1: how often one Enter reads a working source that shows no change.
  ConsoleHistoryResolver(Source source, Pause pause, int reads)
      : source_(std::move(source)), pause_(std::move(pause)), reads_(reads) {}

  // A line the capture recorded (certain or resolved), untrimmed: the console added it too.
  void entered(std::string_view line);

  // For an Enter the capture could not follow: the console's newest entry when the history
  // changed since the last known state, as recorded; nullopt when the history could not be
  // read, did not change, or was not known before.
  std::optional<std::string> resolve(std::string_view guess);

  // Reads that failed; certain lines the console's history disagreed with.
  std::size_t failed_reads() const { return failed_reads_; }
  std::size_t mismatches() const { return mismatches_; }

 private:
  Source source_;
  Pause pause_;
  int reads_;
  // What the console's history holds now, as recorded; nullopt once a line went in that
  // nobody could read, until the next read tells.
  std::optional<std::vector<std::string>> known_{std::vector<std::string>{}};
  std::size_t failed_reads_ = 0;
  std::size_t mismatches_ = 0;
};

// The module's hidden entry: "--console-history PID" as argv[1] and argv[2]. Returns the pid.
std::optional<std::uint32_t> console_history_helper_pid(int argc, char** argv);

// The helper's body: attaches to the console of `shell_pid`, writes its cmd.exe history to
// standard output (encode_history_entries) and returns 0; returns HELPER_UNAVAILABLE when the
// history cannot be read, with the reason on standard error.
inline constexpr int HELPER_UNAVAILABLE = 3;
int run_console_history_helper(std::uint32_t shell_pid);

// A source that runs `program --run cmd --console-history PID` hidden, with `timeout`.
// Windows builds only (the helper runner is there only).
ConsoleHistoryResolver::Source helper_history_source(std::string program, std::uint32_t shell_pid,
                                                     std::chrono::milliseconds timeout);

// The host's resolver for the shell `shell_pid`: the helper is the running program, each run
// bounded by HELPER_TIMEOUT; an unchanged history is read up to HELPER_READS times,
// HELPER_RETRY_PAUSE apart. nullptr when the program's own path is unknown. Windows builds only.
inline constexpr std::chrono::milliseconds HELPER_TIMEOUT{1000};
inline constexpr std::chrono::milliseconds HELPER_RETRY_PAUSE{50};
inline constexpr int HELPER_READS = 3;
std::unique_ptr<ConsoleHistoryResolver> make_console_history_resolver(std::uint32_t shell_pid);

}  // namespace quendrel
