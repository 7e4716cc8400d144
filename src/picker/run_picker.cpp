/*
 * Connects the search screen to the history store and the sync thread. run_picker opens the
 * console, wraps the connection and scheduler in a HistoryBackend, and lets run_picker_loop drive
 * both until the user picks or leaves. Searches come from the backend's own SearchSession, capped
 * at PICKER_RESULT_LIMIT rows in the fixed mode; sync requests and the change event go straight to
 * the scheduler. Forgetting a command hides it in the session before the scheduler is told.
 */
#include "picker/run_picker.h"

#include "picker/picker_loop.h"
#include "platform/console.h"
#include "search/search_session.h"
#include "sync/sync_scheduler.h"

namespace quendrel {
namespace {

class HistoryBackend final : public PickerBackend {
 public:
  HistoryBackend(Connection& db, SyncScheduler& scheduler, SearchMode mode)
      : session_(db), scheduler_(scheduler), mode_(mode) {}

  std::vector<SearchResult> search(const std::string& query) override {
    return session_.search(query, PICKER_RESULT_LIMIT, mode_);
  }
  SearchMode search_mode() const override { return mode_; }
  void request_sync() override { scheduler_.request_sync(); }
  const platform::Event* change_event() override { return scheduler_.change_event(); }
  void reset_change_event() override { scheduler_.reset_change_event(); }
  void forget(const std::string& cmd) override {
    session_.hide(cmd);  // the sync thread's write may come after the next search
    scheduler_.forget(cmd);
  }

 private:
  SearchSession session_;  // its copy of the history is built while the first frame shows
  SyncScheduler& scheduler_;
  SearchMode mode_;
};

}  // namespace

bool run_picker(Connection& db, SyncScheduler& scheduler, const std::string& initial_query,
                SearchMode mode, std::string& picked_command, std::string& console_refusal) {
  const std::unique_ptr<platform::Console> console = platform::open_console(&console_refusal);
  // Without a console nothing is drawn and false comes back; any refusal text was set by
  // open_console.
  if (!console) return false;
  HistoryBackend backend(db, scheduler, mode);
  return run_picker_loop(*console, backend, initial_query, picked_command);
}

}  // namespace quendrel
