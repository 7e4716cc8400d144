// The two ends a terminal host sits between: the user's real console (the process's standard
// input and output) and a shell running in a pseudo terminal (Windows: cmd.exe in a pseudo
// console; POSIX: the user's shell on a pty master).
//
// Thread-safety: one thread sets each object up and tears it down. While running, one thread
// may block in read_output() and another in write_input() of the same PseudoTerminal, and one
// thread may block in HostConsole::read() while another calls cancel_read() and write().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/terminal_size.h"

namespace quendrel::platform {

// How a wait for a child process ended.
enum class ExitWait { Exited, Timeout, Failed };

// The process's own console: standard input and standard output.
class HostConsole {
 public:
  HostConsole();
  ~HostConsole();  // restores the saved modes if raw mode is still on
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Takes the standard input and output handles. False when either is unusable.
  bool acquire();

  // The visible window's size, or nullopt when it cannot be read (output not a console).
  std::optional<TerminalSize> window_size() const;

  // Saves the current modes and switches input to raw bytes (no line editing, no echo, no
  // signal keys; escape sequences passed through) and output to virtual-terminal processing.
  // Failures are ignored: an unreadable mode is treated as 0 and restored as such (POSIX: a
  // terminal whose mode cannot be read is left alone). On POSIX, SIGINT, SIGTERM, SIGHUP and
  // SIGQUIT put the saved mode back before they take their previous effect.
  void enter_raw_mode();
  // Puts the saved modes back; does nothing unless enter_raw_mode() ran. Idempotent.
  void restore_mode();

  // Blocks until input is available and reads up to `size` bytes. Returns the count read, or
  // 0 at end of input, on failure and once cancel_read() was called.
  std::size_t read(char* buffer, std::size_t size);
  // Ends a read that is blocked now and (on POSIX) every later one; on Windows a read started
  // after this call may still block, so callers repeat it until their reader has returned.
  void cancel_read();

  // Writes the bytes to standard output; failures are ignored.
  void write(const char* data, std::size_t size);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A shell in a pseudo terminal. Owns the pseudo terminal, its pipes and the process.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();  // closes everything still open; does not wait for the shell
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The shell this platform hosts: "<system directory>\cmd.exe" on Windows; on POSIX $SHELL
  // when it is an absolute path to an executable, else "/bin/sh".
  static std::string default_shell();

  // Starts `program` (a full path, run without a shell of ours in between) in a new pseudo
  // terminal of `size`. On failure everything created is released and `error` says what
  // failed, in the form "CreatePipe failed" (no prefix, no line end).
  bool start(const std::string& program, TerminalSize size, std::string& error);

  // Reads the shell's output: blocks until some is available, returns the count read, or 0
  // once the terminal is closed (after the output produced before closing is drained) or the
  // read fails.
  std::size_t read_output(char* buffer, std::size_t size);
  // Writes all bytes to the shell's input. False when the write fails or the terminal is closed.
  bool write_input(const char* data, std::size_t size);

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
  bool command_running() const;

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
