#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/fd.h"
#include "platform/posix/process.h"

namespace quendrel::platform {
namespace {

struct ClipboardTool {
  const char* name;
  std::vector<const char*> arguments;  // after argv[0]
};

const ClipboardTool TOOLS[] = {
    {"wl-copy", {}},
    {"xclip", {"-selection", "clipboard"}},
    {"xsel", {"--clipboard", "--input"}},
    {"pbcopy", {}},
};

// A tool that neither reads nor exits must not hang the program.
constexpr std::chrono::milliseconds TOOL_DEADLINE{3000};

using Clock = ChildProcess::Clock;

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The full path of `name` in PATH. Relative entries (including the empty one, meaning the
// current directory) are skipped: a clipboard tool is never taken from wherever we stand.
std::optional<std::string> find_on_path(const char* name) {
  const std::string path = get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string directory = path.substr(start, end - start);
    if (!directory.empty() && directory.front() == '/') {
      std::string candidate = directory;
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of `text` to the non-blocking pipe `fd` before `deadline`. A tool that exits
// without reading gives EPIPE; SIGPIPE is held back on this thread and any pending one
// consumed, so that it cannot end the program.
bool write_to_pipe(int fd, std::string_view text, Clock::time_point deadline) {
  sigset_t pipe_signal;
  sigset_t previous_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);

  bool ok = true;
  while (!text.empty()) {
    pollfd writable = {fd, POLLOUT, 0};
    const int ready = ::poll(&writable, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ok = false;
      break;
    }
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }

  if (!was_pending) {
    sigset_t pending_now;
    sigpending(&pending_now);
    if (sigismember(&pending_now, SIGPIPE) == 1) {
      int consumed = 0;
      ::sigwait(&pipe_signal, &consumed);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  return ok;
}

bool run_tool(const std::string& program, const ClipboardTool& tool, std::string_view text) {
  Pipe pipe = make_pipe();
  if (!pipe.read_end.valid() || !set_descriptor_flags(pipe.write_end.get(), /*non_blocking=*/true))
    return false;
  // The text arrives on standard input. Standard output and error go nowhere: these tools
  // leave a process behind to serve the selection, and it must not hold on to our output
  // (a shell capturing our output would wait for it).
  ChildStreams streams;
  streams.input = pipe.read_end.get();
  streams.discard_output = true;
  ChildProcess child;
  if (child.spawn(program, std::vector<std::string>(tool.arguments.begin(), tool.arguments.end()),
                  streams) != 0)
    return false;

  pipe.read_end.reset();
  const auto deadline = Clock::now() + TOOL_DEADLINE;
  const bool written = write_to_pipe(pipe.write_end.get(), text, deadline);
  pipe.write_end.reset();  // end of input
  switch (child.wait_until(deadline)) {
    case ExitWait::Exited:
      return written && child.exit_code() == 0;
    case ExitWait::Timeout:
      child.kill_and_reap();  // a tool that neither reads nor exits has failed
      return false;
    case ExitWait::Failed:
      break;
  }
  return false;
}

}  // namespace

bool set_clipboard_text(std::string_view utf8_text, std::string* /*problem*/) {
  if (utf8_text.empty()) return false;
  for (const ClipboardTool& tool : TOOLS) {
    const std::optional<std::string> program = find_on_path(tool.name);
    if (program && run_tool(*program, tool, utf8_text)) return true;
  }
  return false;
}

}  // namespace quendrel::platform
