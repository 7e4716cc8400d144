// Runs synchronisation passes over the configured sources on a background thread, on request,
// and the deletions of commands asked for from the search screen. request_sync, forget,
// change_event, reset_change_event, completed_passes and wait_until_idle may be called from
// any thread while the scheduler runs; start and stop belong to the owner's thread.
// The thread's read-write connection is opened when it starts and closed when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/event.h"
#include "store/secret_filter.h"
#include "sync/source_file.h"

namespace quendrel {

class Connection;
class HistoryStore;

class SyncScheduler {
 public:
  SyncScheduler();
  // Reads the history files through `open_file` instead of the file system, and tells the
  // files that may still be written by `clock`.
  explicit SyncScheduler(HistoryFileOpener open_file, WallClock clock = system_wall_clock);
  ~SyncScheduler();
  SyncScheduler(const SyncScheduler&) = delete;
  SyncScheduler& operator=(const SyncScheduler&) = delete;

  // Stops any previous run, creates the change event and starts the sync thread with copies
  // of `db_path`, `sources`, the filter of commands never stored (which the thread applies
  // to the stored rows first) and the journal folder (none: journals are off), which every
  // pass reads after the sources. False when the event or the thread cannot be created.
  bool start(const std::string& db_path, const std::vector<SourceSpec>& sources,
             const SecretFilter& filter = SecretFilter::builtin(),
             const std::optional<std::string>& journal_dir = std::nullopt);

  // Cancels a running pass (and interrupts a long SQL statement such as a step of an index
  // build, which is rolled back and taken again next time), ends and joins the thread,
  // closes the event. Safe to repeat.
  void stop();

  // Asks for one more pass; requests made during a pass cause exactly one more.
  void request_sync();

  // Asks the sync thread to remove every stored row of `cmd` and keep it from being stored
  // again (HistoryStore::forget_command), ahead of any pass not begun yet. Carried out before
  // the thread ends even when stop() follows at once, and never interrupted by it. While
  // another quendrel keeps the database locked it is tried again, a pause apart, as long
  // as the thread runs, and by stop() for up to the stop patience; only then is it given up,
  // with a line on standard error. Lost silently only when the thread could not open the
  // database.
  void forget(std::string cmd);

  // How long stop() goes on trying deletions that a lock keeps back (10 s unless set).
  void set_stop_patience(std::chrono::milliseconds patience);

  // Set after a pass that stored at least one new row; null before start and after stop.
  platform::Event* change_event();
  void reset_change_event();

  // Passes finished (cancelled ones included) since the last start.
  std::uint64_t completed_passes();

  // Waits until the sync thread has run every pass requested so far and carried out every
  // deletion, and waits for the next request, or has ended (or was never started). What a test waits for before it checks
  // that nothing more happens.
  void wait_until_idle();

 private:
  void sync_worker(std::string db_path, std::vector<SourceSpec> sources, SecretFilter filter,
                   std::optional<std::string> journal_dir);
  void run_passes(HistoryStore& store, const std::vector<SourceSpec>& sources, SecretFilter filter,
                  const std::optional<std::string>& journal_dir);

  const HistoryFileOpener open_file_;
  const WallClock clock_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::condition_variable idle_;  // signalled when the thread starts waiting or ends
  std::uint64_t requested_ = 0;  // guarded by mutex_, like the two below
  std::uint64_t completed_ = 0;  // the value of requested_ that the last pass covered
  std::uint64_t passes_ = 0;
  std::vector<std::string> forget_requests_;
  std::chrono::milliseconds stop_patience_{10000};
  bool stop_requested_ = false;
  bool waiting_ = false;      // the thread waits for a request, with none left to carry out
  bool thread_ended_ = true;  // no thread runs passes (none started, or it has returned)
  // The sync thread's connection while it may run statements, so that stop() can interrupt
  // one that takes seconds (building an index over a long history); guarded by mutex_.
  Connection* working_db_ = nullptr;
  std::atomic<bool> cancel_{false};
  platform::Event change_event_;  // closed only after the thread is joined
  std::thread thread_;
};

}  // namespace quendrel
