// ChildProcess: a program started by full path without a shell (posix_spawn), owned until it
// is reaped. Used by the clipboard tools and the pseudo terminal host.
// One thread at a time. Move-only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"

namespace quendrel::platform {

// Where the child's standard streams go. Descriptors are the parent's and stay open in it.
struct ChildStreams {
  int input = -1;               // duplicated to standard input when >= 0
  bool discard_output = false;  // standard output and error to /dev/null
  // A terminal's path: the child starts a new session with this terminal as its controlling
  // terminal and its three standard streams, nothing blocked and default signal handling.
  // Takes precedence over the two above. Otherwise the child inherits the signal mask and
  // the ignored signals, as across exec.
  std::string terminal;
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  ChildProcess() = default;
  // A child not reaped by then is reaped if it has already exited; one still running is left
  // to run (it ends with its terminal or its input).
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (a full path; no PATH search, no shell) with `arguments` after argv[0]
  // and this process's environment. Returns 0, or the errno value of what failed (a missing program gives ENOENT);
  // nothing runs then. REQUIRES: nothing started yet.
  int spawn(const std::string& program, const std::vector<std::string>& arguments,
            const ChildStreams& streams);

  bool started() const { return pid_ > 0; }
  // The child's process id; -1 before spawn() succeeded.
  pid_t pid() const { return pid_; }

  // Waits until the child exits or `deadline` passes. Exited also when it was reaped before;
  // Failed when nothing was started or the wait fails.
  ExitWait wait_until(Clock::time_point deadline);

  // Kills the child (SIGKILL) unless it is already reaped, and reaps it.
  void kill_and_reap();

  // Once reaped: the exit status, or 128 + N for a child ended by signal N. 0 before.
  int exit_code() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;  // waitpid's status once reaped
};

}  // namespace quendrel::platform
