/*
 * Runs a program without a shell and collects what it writes. The child's standard output and
 * error each go to a pipe. The steps run in order: spawn, close our write ends, read both pipes to
 * their end, then reap the child. An exit code is given only after the child has been reaped; any
 * setup, spawn or wait failure gives nullopt with a message in error.
 */
#include "platform/console_child.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/fd.h"

extern char** environ;

namespace quendrel::platform {

namespace {

// posix_spawn's two configuration objects, destroyed on every path.
struct SpawnSetup {
  // The flags record which init succeeded, so the destructor destroys only initialized objects.
  SpawnSetup() {
    actions_ready = ::posix_spawn_file_actions_init(&actions) == 0;
    attributes_ready = ::posix_spawnattr_init(&attributes) == 0;
  }
  ~SpawnSetup() {
    if (attributes_ready) ::posix_spawnattr_destroy(&attributes);
    if (actions_ready) ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;
};

// Reads both pipes until both are closed: a child that fills one while we wait on the other
// would otherwise stall.
void drain(int out_fd, int err_fd, std::string& output, std::string& errors) {
  // Each pipe is read until a read gives end of input or an error. If poll fails with anything but
  // EINTR, what was read so far is kept.
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&output, &errors};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

std::optional<ConsoleChildResult> run_console_child(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  SpawnSetup setup;
  if (!out.read_end || !err.read_end || !setup.actions_ready || !setup.attributes_ready) {
    error = "pipe: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  // The relay threads may block signals of their own; the child starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  // These calls return an error number rather than setting errno. Each runs only if the previous
  // one succeeded, so failed holds the first error for strerror.
  int failed = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (!failed) failed = ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
  if (!failed)
    failed = ::posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), STDOUT_FILENO);
  if (!failed)
    failed = ::posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), STDERR_FILENO);

  std::vector<char*> argv;
  // argv[0] is the program path. The pointers borrow from program and arguments, which outlive the
  // spawn; the const_cast only fits posix_spawn's signature.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn (not posix_spawnp) takes program as a path without searching PATH. The child
  // inherits this process's environment.
  if (!failed) failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed) {
    error = "posix_spawn " + program + ": " + std::strerror(failed);
    return std::nullopt;
  }
  // Our copies of the write ends go, so the reads end when the child's do.
  out.write_end.reset();
  err.write_end.reset();

  ConsoleChildResult result;
  drain(out.read_end.get(), err.read_end.get(), result.output, result.errors);
  int status = 0;
  // waitpid is retried on EINTR; any other error abandons the output already collected.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "waitpid: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
  }
  // A child ended by a signal reports 128 plus the signal number, as shells do, so SIGKILL (9)
  // gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace quendrel::platform
