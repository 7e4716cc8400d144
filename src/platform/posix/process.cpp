#include "platform/posix/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace quendrel::platform {
namespace {

// posix_spawn's two configuration objects, destroyed on every path.
class SpawnConfig {
 public:
  SpawnConfig() {
    actions_ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ready_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnConfig() {
    if (attributes_ready_) ::posix_spawnattr_destroy(&attributes_);
    if (actions_ready_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnConfig(const SpawnConfig&) = delete;
  SpawnConfig& operator=(const SpawnConfig&) = delete;

  bool ready() const { return actions_ready_ && attributes_ready_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
};

// Fills `config` for `streams`. Returns 0 or an errno value.
int configure(SpawnConfig& config, const ChildStreams& streams) {
  posix_spawn_file_actions_t* actions = config.actions();
  posix_spawnattr_t* attributes = config.attributes();
  short flags = 0;
  int error = 0;
  if (!streams.terminal.empty()) {
    // After setsid the child has no controlling terminal; opening the terminal without
    // O_NOCTTY makes it the controlling one.
    flags |= POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if ((error = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO,
                                                     streams.terminal.c_str(), O_RDWR, 0)) ||
        (error = ::posix_spawn_file_actions_adddup2(actions, STDIN_FILENO, STDOUT_FILENO)) ||
        (error = ::posix_spawn_file_actions_adddup2(actions, STDIN_FILENO, STDERR_FILENO)))
      return error;
  } else {
    if (streams.input >= 0 &&
        (error = ::posix_spawn_file_actions_adddup2(actions, streams.input, STDIN_FILENO)))
      return error;
    if (streams.discard_output &&
        ((error = ::posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null",
                                                      O_WRONLY, 0)) ||
         (error = ::posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null",
                                                      O_WRONLY, 0))))
      return error;
  }
  // A session of its own starts with nothing blocked and the default handling of everything
  // it may be sent, whatever the parent's handlers were (a terminal guard's among them).
  // Otherwise the child inherits the mask and the ignored signals, as across exec.
  sigset_t none;
  ::sigemptyset(&none);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaddset(&defaults, sig);
  if ((error = ::posix_spawnattr_setflags(attributes, flags)) ||
      (error = ::posix_spawnattr_setsigmask(attributes, &none)) ||
      (error = ::posix_spawnattr_setsigdefault(attributes, &defaults)))
    return error;
  return 0;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(std::exchange(other.status_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess old(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = std::exchange(other.status_, 0);
  }
  return *this;
}

int ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                        const ChildStreams& streams) {
  if (pid_ > 0) return EBUSY;
  SpawnConfig config;
  if (!config.ready()) return ENOMEM;
  if (const int error = configure(config, streams)) return error;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, not fork: other threads may hold locks, and an exec that fails is reported
  // here (the C library reaps that child itself).
  const int error = ::posix_spawn(&pid, program.c_str(), config.actions(), config.attributes(),
                                  argv.data(), environ);
  if (error != 0) return error;
  pid_ = pid;
  reaped_ = false;
  status_ = 0;
  return 0;
}

ExitWait ChildProcess::wait_until(Clock::time_point deadline) {
  if (reaped_) return ExitWait::Exited;
  if (pid_ <= 0) return ExitWait::Failed;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return ExitWait::Exited;
    }
    if (done < 0 && errno != EINTR) return ExitWait::Failed;
    if (Clock::now() >= deadline) return ExitWait::Timeout;
    // No portable way to wait for one child with a time limit: poll it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) return;
  }
  reaped_ = true;
}

int ChildProcess::exit_code() const {
  if (!reaped_) return 0;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return 0;
}

}  // namespace quendrel::platform
