#include "cmd_module/cmd_host.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cmd_module/alt_screen_scanner.h"
#include "cmd_module/command_capture.h"
#include "cmd_module/console_history.h"
#include "cmd_module/journal_writer.h"
#include "cmd_module/terminal_requests.h"
#include "config/config.h"
#include "locations/history_path.h"
#include "locations/locations.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/standard_streams.h"

namespace quendrel {

namespace {

using platform::HostConsole;
using platform::PseudoTerminal;
using platform::TerminalSize;

constexpr TerminalSize FALLBACK_SIZE{120, 30};
constexpr int POLL_INTERVAL_MS = 100;
constexpr std::size_t OUTPUT_CHUNK = 4096;
constexpr std::size_t INPUT_CHUNK = 256;
// How long an Enter the capture could not follow waits for the shell to show the line.
constexpr std::chrono::milliseconds SCREEN_WAIT{500};
// Output held back while the search screen is up; beyond this the oldest is dropped (the
// shell redraws its prompt after the pick anyway).
constexpr std::size_t HELD_OUTPUT_MAX = 1 << 20;
#if QUENDREL_HOSTS_CMD
constexpr EditorKind HOSTED_EDITOR = EditorKind::Cmd;
#else
constexpr EditorKind HOSTED_EDITOR = EditorKind::Readline;
#endif

// The hotkey from quendrel's configuration, read leniently: a missing or unreadable file
// leaves Ctrl+R, and the search itself then says why it cannot open. The search is the
// quendrel executable that loaded this module, with the configuration it would find.
SearchSetup read_search_setup() {
  SearchSetup setup;
  std::string unused_query;
  char program_name[] = "quendrel";
  char* no_arguments[] = {program_name, nullptr};
  const platform::PathResult<std::string> path = resolve_config_path(1, no_arguments, unused_query);
  setup.run = [program = platform::executable_path(), config_path = path.ok() ? path.value : std::string()](
                  const std::string& query) { return run_search(program, config_path, query); };
  if (!path.ok()) return setup;
  const platform::PathResult<platform::PathStatus> status = platform::path_status(path.value);
  if (!status.ok() || status.value != platform::PathStatus::Exists) return setup;
  Config config;
  std::string path_error;
  if (load_config(path.value, config, &path_error)) {
    setup.hotkey = parse_hotkey(config.cmd_hotkey);
    setup.config = std::move(config);
  }
  return setup;
}

}  // namespace

bool Relay::send_to_shell(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(input_lock);
  return terminal.write_input(bytes.data(), bytes.size());
}

void Relay::show_output(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(output_lock);
  if (!held) {
    console.write(bytes.data(), bytes.size());
    return;
  }
  held_output.append(bytes);
  if (held_output.size() > HELD_OUTPUT_MAX) {
    const std::size_t dropped = held_output.size() - HELD_OUTPUT_MAX;
    held_output.erase(0, dropped);
    // A query in what was dropped is answered where the rest begins.
    for (std::size_t& at : held_queries) at = at > dropped ? at - dropped : 0;
  }
}

void Relay::hold_output() {
  std::lock_guard<std::mutex> lock(output_lock);
  held = true;
}

void Relay::release_output() {
  std::lock_guard<std::mutex> lock(output_lock);
  std::size_t shown = 0;
  const auto show_up_to = [this, &shown](std::size_t end) {
    if (end > shown) console.write(held_output.data() + shown, end - shown);
    shown = end;
  };
  for (const std::size_t at : held_queries) {
    show_up_to(at);
    answer_cursor_query();
  }
  show_up_to(held_output.size());
  held_output.clear();
  held_queries.clear();
  held = false;
}

void Relay::cursor_query() {
  std::lock_guard<std::mutex> lock(output_lock);
  // While the search screen is up the cursor is the search's: the answer waits for the
  // shell's own screen to come back.
  if (held) {
    held_queries.push_back(held_output.size());
    return;
  }
  answer_cursor_query();
}

void Relay::answer_cursor_query() {
  if (const std::optional<platform::CursorPosition> at = console.cursor_position()) {
    send_to_shell("\x1b[" + std::to_string(at->row) + ';' + std::to_string(at->column) + 'R');
    return;
  }
  reports_due.fetch_add(1);
  console.write(TerminalRequests::CURSOR_QUERY.data(), TerminalRequests::CURSOR_QUERY.size());
}

bool Relay::take_expected_report() {
  int due = reports_due.load();
  while (due > 0 && !reports_due.compare_exchange_weak(due, due - 1)) {
  }
  return due > 0;
}

void output_pump(Relay& relay) {
  using Kind = TerminalRequests::Piece::Kind;
  char buffer[OUTPUT_CHUNK];
  AltScreenScanner scanner;
  TerminalRequests requests;
  platform::MouseTracking mouse = platform::MouseTracking::Off;
  for (;;) {
    const std::size_t n = relay.terminal.read_output(buffer, sizeof buffer);
    if (n == 0) {
      if (const std::string rest = requests.flush(); !rest.empty()) relay.show_output(rest);
      return;
    }
    const std::string_view output(buffer, n);
    // Scanned before it is shown, so the flag is right by the time the user reacts.
    if (auto alt = scanner.scan(output)) relay.alt_screen.store(*alt);
    relay.screen.feed(output);
    for (const TerminalRequests::Piece& piece : requests.scan(output)) {
      switch (piece.kind) {
        case Kind::Text:
          relay.show_output(piece.text);
          break;
        case Kind::CursorQuery:
          relay.cursor_query();
          break;
        case Kind::KeyEventsOn:
        case Kind::KeyEventsOff:
          relay.console.set_key_events(piece.kind == Kind::KeyEventsOn);
          break;
        case Kind::MouseModes:
          mouse = platform::mouse_tracking_after(mouse, piece.text, piece.set);
          relay.console.set_mouse_tracking(mouse);
          break;
      }
    }
  }
}

namespace {

// The search screen over the hosted session: output held, the terminal's mode handed to the
// search and taken back, the pick typed into the shell's line through the capture (so that
// the line it ends up entering is recorded once). Returns false when the shell's input failed.
bool open_search(Relay& relay, CommandCapture& capture, bool& unavailable_said, char hotkey_byte) {
  relay.hold_output();
  relay.console.restore_mode();
  const SearchOutcome outcome = relay.search.run(capture.line());
  // The console took these modes when the host started; it takes them again.
  relay.console.enter_raw_mode();
  relay.release_output();
  switch (outcome.kind) {
    case SearchOutcome::Kind::Cancelled:
      return true;
    case SearchOutcome::Kind::Picked: {
      const LineReplacement replacement = replacement_input(capture.editor(), outcome.text);
      if (!relay.send_to_shell(replacement.erase + replacement.text)) return false;
      feed_replacement(capture, replacement);
      return true;
    }
    case SearchOutcome::Kind::Unavailable:
      break;
  }
  // The key is the shell's then; the reason is told once per session.
  if (!unavailable_said) {
    unavailable_said = true;
    relay.show_output("\r\nquendrel-cmd: the search cannot open: " + outcome.text + "\r\n");
  }
  const char key = hotkey_byte;
  if (!relay.send_to_shell(std::string_view(&key, 1))) return false;
  capture.feed(std::string_view(&key, 1));
  return true;
}

// Sends one read's keys to the shell and the capture.
bool pass_keys(Relay& relay, CommandCapture& capture, std::string_view keys) {
  if (keys.empty()) return true;
  if (!relay.send_to_shell(keys)) return false;
  // Keys meant for a full-screen program are not command lines.
  if (relay.alt_screen.load()) {
    capture.reset();
  } else {
    capture.feed(keys);
  }
  return true;
}

}  // namespace

void input_pump(Relay& relay) {
  HistoryWriter writer(relay.history_path);
  JournalWriter journal =
      make_journal_writer(relay.search.config, PseudoTerminal::default_shell(), relay.shell_pid,
                          [&relay](const std::string& message) { relay.show_output("\r\n" + message + "\r\n"); });
  // Lines entered in this read so far: only the first may be read from the screen, whose
  // snapshots since `mark` belong to it.
  int entered = 0;
#if QUENDREL_HOSTS_CMD
  // cmd.exe's console history: what the shell ran when the keys cannot tell.
  std::unique_ptr<ConsoleHistoryResolver> console_history =
      relay.shell_pid != 0 ? make_console_history_resolver(relay.shell_pid) : nullptr;
#endif
  CommandCapture capture(
      [&](std::string_view line) {
        ++entered;
        writer.record_command(line);
        journal.record(line);
#if QUENDREL_HOSTS_CMD
        if (console_history) console_history->entered(line);
#endif
      },
      HOSTED_EDITOR);
  capture.set_report_expected([&relay] { return relay.take_expected_report(); });
  std::string prompt;
  std::uint64_t mark = 0;
  if (ScreenModel::available()) {
    capture.set_resolver([&](std::string_view) -> std::optional<std::string> {
      if (entered++ > 0) return std::nullopt;
      return relay.screen.accepted_line(mark, prompt, SCREEN_WAIT);
    });
  }
#if QUENDREL_HOSTS_CMD
  if (console_history) {
    capture.set_resolver([&](std::string_view guess) { return console_history->resolve(guess); });
  }
#endif
  bool unavailable_said = false;
  char buffer[INPUT_CHUNK];
  bool shell_listens = true;
  while (shell_listens && relay.running.load()) {
    const std::optional<std::size_t> n = relay.console.read(buffer, sizeof buffer);
    if (!n) break;
    // Nothing for the shell this time (a key's release, Ctrl+Z read by a console as an end
    // of file): input goes on.
    if (*n == 0) continue;
    // Before the shell sees the keys: what is left of the cursor now is the prompt, and the
    // line feed that accepts the line comes after the mark.
    if (capture.editor().fresh()) prompt = relay.screen.text_before_cursor();
    mark = relay.screen.mark();
    entered = 0;
    std::string_view keys(buffer, *n);
    // Any chunk may end a line (as a key event, Enter holds no line feed): the directory is
    // taken before the shell gets the keys and perhaps runs a `cd` in them.
    journal.note_directory();
    // A full-screen program gets the hotkey like every other key, and so does a command
    // that runs on the main screen (a program reading lines): the search is for the shell.
    while (shell_listens && !relay.alt_screen.load()) {
      const std::optional<HotkeyHit> hit = find_hotkey(keys, relay.search.hotkey);
      if (!hit || relay.terminal.command_running()) break;
      shell_listens = pass_keys(relay, capture, keys.substr(0, hit->begin));
      // The release of a win32-input-mode hotkey is dropped with it.
      if (shell_listens && hit->press)
        shell_listens = open_search(relay, capture, unavailable_said, static_cast<char>(relay.search.hotkey.byte));
      keys.remove_prefix(hit->end);
    }
    if (shell_listens) shell_listens = pass_keys(relay, capture, keys);
  }
  relay.input_done.set_value();
}

namespace {

// Ends the input relay: a read that began just after a cancellation would wait for one more
// key, so the cancellation is repeated until the relay has really returned.
void stop_input_pump(HostConsole& console, Relay& relay, std::thread& pump) {
  if (!pump.joinable()) return;
  auto done = relay.input_done.get_future();
  console.cancel_read();
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) console.cancel_read();
  pump.join();
}

}  // namespace

int run_cmd_host(int argc, char** argv) {
  // First, so that the directory exists even when the host cannot start.
  const std::string history_path = resolve_history_path(argc, argv);
  if (const platform::PathResult<void> made = platform::create_parent_directories(history_path); !made.ok()) {
    platform::print_error("%s\n", made.error.c_str());
    return 1;
  }

  // Before the console is raw: a configuration that cannot be parsed says so on its own line.
  SearchSetup search = read_search_setup();

  HostConsole console;
  if (!console.acquire()) {
    platform::print_error("quendrel-cmd: failed to acquire console handles\n");
    return 1;
  }
  TerminalSize size = console.window_size().value_or(FALLBACK_SIZE);

  // Before the shell starts: a console that could only show its output as text stops the
  // host with nothing started.
  if (!console.enter_raw_mode()) {
    platform::print_error("quendrel-cmd: %s\n", platform::VT_OUTPUT_REFUSED);
    return 1;
  }
  PseudoTerminal terminal;
  std::string error;
  if (!terminal.start(PseudoTerminal::default_shell(), size, error)) {
    console.restore_mode();  // a failed start leaves the console as it was
    platform::print_error("quendrel-cmd: %s\n", error.c_str());
    return 1;
  }

  Relay relay{console, terminal, history_path, size, std::move(search), terminal.process_id()};
  std::thread output_thread;
  std::thread input_thread;
  bool relays_started = true;
  try {
    output_thread = std::thread(output_pump, std::ref(relay));
    input_thread = std::thread(input_pump, std::ref(relay));
  } catch (const std::system_error&) {
    relays_started = false;
  }

  if (relays_started) {
    for (;;) {
      if (terminal.wait_exit(POLL_INTERVAL_MS) != platform::ExitWait::Timeout) break;
      // The visible window, not the scroll-back buffer, is what the shell can draw on.
      if (auto now = console.window_size(); now && *now != size) {
        terminal.resize(*now);
        relay.screen.resize(now->rows, now->columns);
        size = *now;
      }
    }
  } else {
    platform::print_error("quendrel-cmd: failed to start a relay thread\n");
  }

  const std::uint32_t exit_code = relays_started ? terminal.exit_code() : 1;
  relay.running.store(false);
  console.cancel_read();
  // Closed while the output relay still reads, so the shell's last output is drained and
  // the relay's read ends.
  terminal.close_terminal();
  if (output_thread.joinable()) output_thread.join();
  stop_input_pump(console, relay, input_thread);
  terminal.close_pipes();
  console.restore_mode();
  return static_cast<int>(exit_code);
}

}  // namespace quendrel
