// A model of the screen the hosted shell draws, fed with the relayed output, from which the
// capture reads the command line the shell accepted when its keystroke model could not follow
// (completion, a history search). Built on libvterm; where the build has no libvterm (the
// Windows build) available() is false and nothing can be read.
//
// How a line is read: every line feed the shell prints while the main screen is shown takes a
// snapshot of the cursor's row and the full rows that wrap into it. A shell that accepts a line
// prints a line feed right after it, so the first snapshot after the Enter key was relayed that
// begins with the prompt holds the command. The prompt is the text left of the cursor when
// the user began typing the line.
//
// Thread-safety: feed() on the output relay, resize() on the host's thread, the readers on the
// input relay; all may run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel {

class ScreenModel {
 public:
  ScreenModel(int rows, int columns);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  static bool available();

  // The shell's output, in order as it comes.
  void feed(std::string_view output);
  void resize(int rows, int columns);

  // The text of the cursor's row left of the cursor (UTF-8, control characters left out);
  // empty while on the alternate screen.
  std::string text_before_cursor() const;

  // How many line feeds were snapshotted so far: taken before relaying input that may end a line.
  std::uint64_t mark() const;

  // The command of the first line accepted after `mark` that begins with `prompt`, without the
  // prompt and trailing blanks, control characters left out. Waits up to `wait` for the shell to print
  // it. nullopt when the prompt is empty, when no such line came (the shell printed other lines
  // first, or nothing in time), or when the snapshots after `mark` were already dropped.
  // On success `mark` moves past the line used, for the next line of the same input.
  std::optional<std::string> accepted_line(std::uint64_t& mark, std::string_view prompt,
                                           std::chrono::milliseconds wait);

  // Lines after the mark looked at before giving up: a completion listing may come first.
  static constexpr std::size_t LINES_LOOKED_AT = 4;
  // Snapshots kept; input relayed long before its line is read finds its snapshot gone.
  static constexpr std::size_t SNAPSHOTS_KEPT = 64;
  // Rows of a wrapped line read back from the cursor's row.
  static constexpr int WRAPPED_ROWS_MAX = 8;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quendrel
