// The two ends a terminal host sits between: the user's real console (the process's standard
// input and output) and a shell running in a pseudo terminal (Windows: cmd.exe in a pseudo
// console; POSIX: the user's shell on a pty master).
//
// Thread-safety: one thread sets each object up and tears it down. While running, one thread
// may block in read_output() and another in write_input() of the same PseudoTerminal, and one
// thread may block in HostConsole::read() while another calls cancel_read(), write() and
// cursor_position().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/console_mouse.h"
#include "platform/terminal_size.h"

namespace quendrel::platform {

// How a wait for a child process ended.
enum class ExitWait { Exited, Timeout, Failed };

// A cell of the terminal's visible window, 1-based as a cursor position report gives it.
struct CursorPosition {
  std::uint16_t row = 1;
  std::uint16_t column = 1;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// What the host's relays use of the user's console. HostConsole is the real one; tests put
// a scripted one in its place.
class ConsoleEnd {
 public:
  virtual ~ConsoleEnd() = default;

  // Blocks until keys are typed and reads up to `size` bytes of them, UTF-8 and terminal
  // sequences as a terminal sends them. Returns the count, which may be 0 when what arrived
  // was nothing for the shell (a key release, a focus change): that is not the end. nullopt
  // once input has ended: at the end of redirected input, on failure, after cancel_read().
  virtual std::optional<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Writes the bytes (UTF-8 and terminal sequences) to the console; failures are ignored.
  virtual void write(const char* data, std::size_t size) = 0;
  // Where the cursor stands in the visible window now, to answer the shell's cursor query
  // ("\e[6n") directly; nullopt when only the terminal itself can tell (POSIX: the query is
  // passed on and the terminal's answer comes back among the keys).
  virtual std::optional<CursorPosition> cursor_position() = 0;

  // The shell reads keys as win32-input-mode key events from now on (it asked with
  // "\e[?9001h"), or no longer ("\e[?9001l"). A Windows console then sends its key records
  // in that form, so that the pseudo console rebuilds them exactly; a terminal sends bytes as
  // it always does.
  virtual void set_key_events(bool on) = 0;

  // The shell's program asked for the mouse as `tracking` says (Off: no longer). A Windows
  // console then delivers its mouse records (its own selection by mouse paused meanwhile), and
  // they reach the shell as the mouse reports a terminal sends; a terminal sends them itself.
  virtual void set_mouse_tracking(MouseTracking tracking) = 0;

  // Hands the console to a program that runs on it for a time (the search screen), in the
  // modes it had before the host, and takes it back in raw mode. Idempotent.
  virtual void restore_mode() = 0;
  virtual bool enter_raw_mode() = 0;
};

// What the relays use of the shell: its output and its input. PseudoTerminal is the real one.
class ShellEnd {
 public:
  virtual ~ShellEnd() = default;
  // Blocks until output is available; the count read, or 0 once the shell's output has ended.
  virtual std::size_t read_output(char* buffer, std::size_t size) = 0;
  // Writes all bytes to the shell's input. False when the write fails or the terminal is closed.
  virtual bool write_input(const char* data, std::size_t size) = 0;
  // Whether a command the shell started has the terminal now (see PseudoTerminal).
  virtual bool command_running() const = 0;
};

// The process's own console: standard input and standard output.
class HostConsole final : public ConsoleEnd {
 public:
  HostConsole();
  ~HostConsole() override;  // restores the saved modes if raw mode is still on
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Takes the standard input and output handles. False when either is unusable.
  // On Windows, from here until destruction Ctrl+C and Ctrl+Break no longer end the process:
  // a console control handler takes the signals the console makes of them (Ctrl+Break always;
  // Ctrl+C under Wine, or when another program set the modes). In raw mode they are read as
  // keys for the shell: Ctrl+C as 0x03, which the pseudo console turns into its signal;
  // Ctrl+Break as the key event the pseudo console turns into its own Ctrl+Break while it
  // reads key events (set_key_events), else as 0x03, the nearest signal it can make of a byte.
  // Out of raw mode (a search screen has the console) they are left to that program.
  bool acquire();

  // The visible window's size, or nullopt when it cannot be read (output not a console).
  std::optional<TerminalSize> window_size() const;

  // Saves the current modes and switches input to raw keys (no line editing, no echo, no
  // signal keys; escape sequences passed through) and output to virtual-terminal processing.
  // False when the output cannot interpret virtual-terminal sequences (Windows' legacy
  // console): the modes are then as they were. An input that refuses virtual-terminal input
  // is read as key records and encoded here instead. An unreadable mode is treated as 0 and
  // restored as such (POSIX: a terminal whose mode cannot be read is left alone). On POSIX,
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT put the saved mode back before they take their
  // previous effect.
  bool enter_raw_mode() override;
  // Puts the saved modes back; does nothing unless enter_raw_mode() ran. Idempotent.
  void restore_mode() override;

  std::optional<std::size_t> read(char* buffer, std::size_t size) override;
  // Ends a read that is blocked now and every later one; callers still repeat it until
  // their reader has returned (a redirected Windows input is read by a plain ReadFile,
  // which only the cancellation of a pending read ends).
  void cancel_read();

  // Writes the bytes to standard output; on a Windows console as UTF-16, a character cut
  // between two writes kept whole. Failures are ignored.
  void write(const char* data, std::size_t size) override;

  std::optional<CursorPosition> cursor_position() override;
  void set_key_events(bool on) override;
  void set_mouse_tracking(MouseTracking tracking) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A shell in a pseudo terminal. Owns the pseudo terminal, its pipes and the process.
class PseudoTerminal final : public ShellEnd {
 public:
  PseudoTerminal();
  ~PseudoTerminal() override;  // closes everything still open; does not wait for the shell
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The shell this platform hosts: "<system directory>\cmd.exe" on Windows; on POSIX $SHELL
  // when it is an absolute path to an executable, else "/bin/sh".
  static std::string default_shell();

  // Starts `program` (a full path, run without a shell of ours in between) in a new pseudo
  // terminal of `size`. On failure everything created is released and `error` says what
  // failed, in the form "CreatePipe failed" (no prefix, no line end).
  // Windows: the pseudo console starts at the console's cursor, keeping what the screen
  // shows, and first asks where that is ("\e[6n" on its output, answered on its input);
  // cmd.exe gets the pseudo console's own standard handles whatever ours are redirected to.
  bool start(const std::string& program, TerminalSize size, std::string& error);

  // Reads the shell's output: blocks until some is available, returns the count read, or 0
  // once the terminal is closed (after the output produced before closing is drained) or the
  // read fails.
  std::size_t read_output(char* buffer, std::size_t size) override;
  // Writes all bytes to the shell's input. False when the write fails or the terminal is closed.
  // Callers on several threads take turns themselves.
  bool write_input(const char* data, std::size_t size) override;

  // Sets the terminal's size; failures are ignored.
  void resize(TerminalSize size);

  // Waits up to `timeout_ms` for the shell to exit. Failed when no shell was started.
  ExitWait wait_exit(int timeout_ms);
  // The shell's exit code once it has exited (a POSIX shell killed by signal N gives 128 + N);
  // 0 when it cannot be read.
  std::uint32_t exit_code();
  // The shell's process id; 0 when no shell was started.
  std::uint32_t process_id() const;

  // Whether a command the shell started has the terminal now, so that keys are meant for it
  // rather than for the shell's line editor. POSIX: the terminal's foreground process group
  // is not the shell's, or its line discipline is canonical (every line editor turns that
  // off while it edits a line; a program reading lines, the shell's own `read` too, has it
  // on). Windows: cmd.exe has a live child of the console subsystem (cmd.exe reading a line
  // itself, as for `set /p`, looks like its prompt). False when no shell runs.
  bool command_running() const override;

  // Closes the pseudo terminal itself: the shell loses its terminal, a pending read_output()
  // returns 0 after the remaining output and write_input() fails. Must not be called from
  // the thread that reads the output. The pipe ends stay open until close_pipes().
  void close_terminal();
  // Releases the host's pipe ends. REQUIRES: no thread is inside read_output()/write_input().
  void close_pipes();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quendrel::platform
