// The terminal host of the cmd module: runs the platform's shell (cmd.exe on Windows, the
// user's shell on POSIX) in a pseudo terminal sized like the console window, relays keys and
// output both ways, follows window resizes, and appends the command lines the user enters to
// the cmd history file.
//
// Three threads: the caller's (setup, the wait loop, shutdown) and one relay per direction.
// run_cmd_host is called once per process, from the module entry; the relays are declared
// here too, so that tests drive them with a scripted console and shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd_module/screen_model.h"
#include "cmd_module/search_hotkey.h"
#include "cmd_module/search_session.h"
#include "config/config.h"
#include "platform/pseudo_terminal.h"

namespace quendrel {

// Runs the host until the shell exits and returns its exit code; 1 when setup fails (after
// printing one "quendrel-cmd: " line to standard error). The console's modes are restored on
// every path. Reads "-o PATH" / "--history PATH" from argv[1..].
int run_cmd_host(int argc, char** argv);

// What the search hotkey and the journal need, settled before the relays start.
struct SearchSetup {
  Hotkey hotkey;
  Config config;  // quendrel's configuration as read; the defaults without one
  // Runs the search screen on the console with `query` and says how it ended.
  std::function<SearchOutcome(const std::string& query)> run;
};

// What the two relays share. The ends, the path and the setup are set before the relays
// start and only read afterwards; the screen model locks for itself, the rest is guarded as
// marked.
struct Relay {
  Relay(platform::ConsoleEnd& c, platform::ShellEnd& t, const std::string& path, platform::TerminalSize size,
        SearchSetup s, std::uint32_t pid)
      : console(c), terminal(t), history_path(path), screen(size.rows, size.columns), search(std::move(s)),
        shell_pid(pid) {}

  platform::ConsoleEnd& console;
  platform::ShellEnd& terminal;
  const std::string& history_path;
  ScreenModel screen;
  const SearchSetup search;
  const std::uint32_t shell_pid;  // for cmd.exe's console history; 0: none
  std::atomic<bool> running{true};
  std::atomic<bool> alt_screen{false};
  std::promise<void> input_done;

  // Writes to the shell's input; the relays and the answers to cursor queries take turns.
  // False when the shell takes no more input.
  bool send_to_shell(std::string_view bytes);

  // The shell's output goes to the console under `output_lock`; while the search screen is
  // up it is held, with the cursor queries met in it, and shown when the screen closes.
  void show_output(std::string_view bytes);
  // Once this returns no output reaches the console until release_output().
  void hold_output();
  // Shows what arrived meanwhile, in order, on the main screen the search screen gave back,
  // answering the cursor queries where they came.
  void release_output();

  // The shell asked where the cursor is: the console tells and the answer goes to the shell,
  // or (POSIX) the query goes on to the terminal, whose answer the capture then expects.
  void cursor_query();
  // True, once per such query, for the terminal's answer coming back among the keys.
  bool take_expected_report();

 private:
  void answer_cursor_query();  // REQUIRES: output_lock held, output shown

  std::mutex input_lock;
  std::mutex output_lock;
  bool held = false;
  std::string held_output;
  std::vector<std::size_t> held_queries;  // offsets into held_output
  std::atomic<int> reports_due{0};
};

// The output relay: the shell's output to the console, until the shell's output ends.
void output_pump(Relay& relay);
// The input relay: the user's keys to the shell and the capture, the search hotkey, until
// the console's input ends or the shell takes no more. Fulfils `input_done` as it returns.
void input_pump(Relay& relay);

}  // namespace quendrel
