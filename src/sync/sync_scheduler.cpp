#include "sync/sync_scheduler.h"

#include <optional>
#include <system_error>
#include <utility>

#include "platform/private_files.h"
#include "store/diagnostics.h"
#include "store/history_store.h"
#include "sync/journal_folder.h"
#include "sync/sync_source.h"

namespace quendrel {

namespace {

// Between two tries of a deletion that another quendrel's lock kept back; each try itself
// waits up to the busy time-out.
constexpr std::chrono::milliseconds FORGET_RETRY_PAUSE{250};

constexpr const char* FORGET_FAILED_ONE =
    "quendrel: the command was not deleted: another quendrel kept the database locked; delete it again";
constexpr const char* FORGET_FAILED_SOME =
    "quendrel: some commands were not deleted: another quendrel kept the database locked; delete them again";

}  // namespace

SyncScheduler::SyncScheduler() : SyncScheduler(open_source_file) {}

SyncScheduler::SyncScheduler(HistoryFileOpener open_file, WallClock clock)
    : open_file_(std::move(open_file)), clock_(std::move(clock)) {}

SyncScheduler::~SyncScheduler() { stop(); }

bool SyncScheduler::start(const std::string& db_path, const std::vector<SourceSpec>& sources,
                          const SecretFilter& filter, const std::optional<std::string>& journal_dir) {
  stop();
  if (!change_event_.create()) return false;
  {
    std::lock_guard lock(mutex_);
    requested_ = 0;
    completed_ = 0;
    passes_ = 0;
    stop_requested_ = false;
    forget_requests_.clear();
    waiting_ = false;
    thread_ended_ = false;
  }
  cancel_.store(false);
  try {
    thread_ = std::thread(&SyncScheduler::sync_worker, this, db_path, sources, filter, journal_dir);
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    thread_ended_ = true;
    return false;  // the event stays open until stop()
  }
  return true;
}

void SyncScheduler::stop() {
  cancel_.store(true);
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    if (working_db_ != nullptr) working_db_->interrupt();
  }
  wakeup_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Only now: the thread may signal the event until it ends.
  change_event_.close();
}

void SyncScheduler::set_stop_patience(std::chrono::milliseconds patience) {
  std::lock_guard lock(mutex_);
  stop_patience_ = patience;
}

void SyncScheduler::request_sync() {
  {
    std::lock_guard lock(mutex_);
    ++requested_;
  }
  wakeup_.notify_one();
}

void SyncScheduler::forget(std::string cmd) {
  {
    std::lock_guard lock(mutex_);
    forget_requests_.push_back(std::move(cmd));
  }
  wakeup_.notify_one();
}

platform::Event* SyncScheduler::change_event() {
  return change_event_.valid() ? &change_event_ : nullptr;
}

void SyncScheduler::reset_change_event() { change_event_.reset(); }

std::uint64_t SyncScheduler::completed_passes() {
  std::lock_guard lock(mutex_);
  return passes_;
}

void SyncScheduler::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    return thread_ended_ || (waiting_ && requested_ == completed_ && forget_requests_.empty());
  });
}

void SyncScheduler::sync_worker(std::string db_path, std::vector<SourceSpec> sources, SecretFilter filter,
                                std::optional<std::string> journal_dir) {
  {
    HistoryStore store;
    // Without a database no pass can run; the picker goes on with what is stored.
    if (store.open_read_write(db_path) && store.apply_schema()) {
      platform::protect_wal_companions(db_path);  // they exist while this connection is open
      run_passes(store, sources, std::move(filter), journal_dir);
    }
  }  // the connection is closed before the thread counts as ended
  std::lock_guard lock(mutex_);
  thread_ended_ = true;
  idle_.notify_all();
}

void SyncScheduler::run_passes(HistoryStore& store, const std::vector<SourceSpec>& sources,
                               SecretFilter filter, const std::optional<std::string>& journal_dir) {
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    stopping = stop_requested_;
    if (stopping && forget_requests_.empty()) return;  // deletions asked for still run below
    working_db_ = &store.connection();
  }
  if (!stopping) {
    // Before any pass, and where stop() can interrupt it: rows stored before the filter was
    // on (or had these patterns) go.
    store.apply_secret_filter(std::move(filter));
    // Only marked here: the word index of an older history is filled in steps after the
    // passes, so that the first pass stores the new commands without waiting for it.
    store.begin_token_backfill();
  }

  std::unique_lock lock(mutex_);
  // Deletions that another quendrel's lock kept back, in the order asked for.
  std::vector<std::string> held_back;
  std::optional<std::chrono::steady_clock::time_point> give_up_at;  // set once stop() waits for them
  for (;;) {
    if (!stop_requested_ && requested_ == completed_ && forget_requests_.empty() && held_back.empty()) {
      waiting_ = true;
      idle_.notify_all();
    }
    const auto due = [this] { return stop_requested_ || requested_ > completed_ || !forget_requests_.empty(); };
    if (held_back.empty()) {
      wakeup_.wait(lock, due);
    } else if (!stop_requested_) {
      wakeup_.wait_for(lock, FORGET_RETRY_PAUSE, due);
    }
    waiting_ = false;
    // Before the stop and before a pass: the user confirmed the deletion, and leaving
    // right after it must not lose it.
    if (!forget_requests_.empty() || !held_back.empty()) {
      for (std::string& cmd : forget_requests_) held_back.push_back(std::move(cmd));
      forget_requests_.clear();
      working_db_ = nullptr;  // out of stop()'s reach: it would interrupt the deletion
      lock.unlock();
      std::erase_if(held_back, [&](const std::string& cmd) {
        bool locked = false;
        store.forget_command(cmd, &locked);
        return !locked;
      });
      lock.lock();
      working_db_ = &store.connection();
      if (held_back.empty()) continue;
      if (stop_requested_) {
        // Leaving: tried on for a while, then the user hears that it was not done.
        const auto now = std::chrono::steady_clock::now();
        if (!give_up_at) give_up_at = now + stop_patience_;
        if (now < *give_up_at) {
          wakeup_.wait_for(lock, FORGET_RETRY_PAUSE);
          continue;
        }
        print_diagnostic(held_back.size() == 1 ? FORGET_FAILED_ONE : FORGET_FAILED_SOME);
        held_back.clear();
      } else if (requested_ == completed_) {
        continue;  // tried again after a pause
      }
    }
    if (stop_requested_) {
      working_db_ = nullptr;  // before the store closes it
      return;
    }
    const std::uint64_t target = requested_;
    lock.unlock();

    std::size_t inserted = 0;
    for (const SourceSpec& source : sources) {
      if (cancel_.load()) break;
      inserted += sync_source(store, source, cancel_, open_file_, clock_);
    }
    if (journal_dir && !cancel_.load()) inserted += sync_journal_folder(store, *journal_dir, cancel_);

    // Signalled before the pass counts as done, so whoever sees the count sees the signal,
    // and before the indexes: the screen shows the new rows without waiting for them.
    if (inserted > 0) change_event_.set();

    // After the pass rather than before it: over a large history they take seconds, which
    // successive runs share out step by step, and a first import goes faster without them.
    if (!cancel_.load()) store.build_indexes(&cancel_);
    lock.lock();
    completed_ = target;
    ++passes_;
  }
}

}  // namespace quendrel
