#include "picker/run_picker.h"

#include "picker/picker_loop.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/search_session.h"
#include "sync/sync_scheduler.h"

namespace quendrel {
namespace {

class HistoryBackend final : public PickerBackend {
 public:
  HistoryBackend(Connection& db, SyncScheduler& scheduler, const PickerSettings& settings)
      : db_(db),
        session_(db),
        scheduler_(scheduler),
        mode_(settings.search),
        filter_(settings.filter),
        scope_(settings.place),
        host_(settings.place.host) {}

  std::vector<SearchResult> search(const std::string& query, SearchMode mode, const ListFilter& filter) override {
    return session_.search(query, PICKER_RESULT_LIMIT, mode, scope_.row_filter(filter.mode, filter.hide_failed));
  }
  SearchMode search_mode() const override { return mode_; }
  ListFilter initial_filter() const override { return filter_; }
  FilterGap filter_gap(FilterMode mode) override {
    if (mode == FilterMode::All) return FilterGap::None;
    if (!scope_.knows(mode)) return FilterGap::NothingToFilterBy;
    return has_any_context(db_) ? FilterGap::None : FilterGap::NoContext;
  }
  bool outside_repository() const override { return scope_.outside_repository(); }
  std::optional<CommandDetails> details(std::int64_t id) override { return fetch_command_details(db_, id); }
  const std::string& host() const override { return host_; }
  DetailsClock clock() override { return {platform::now_unix_ms(), &platform::utc_offset_seconds}; }
  void request_sync() override { scheduler_.request_sync(); }
  const platform::Event* change_event() override { return scheduler_.change_event(); }
  void reset_change_event() override { scheduler_.reset_change_event(); }
  void forget(const std::string& cmd) override {
    session_.hide(cmd);  // the sync thread's write may come after the next search
    scheduler_.forget(cmd);
  }

 private:
  Connection& db_;
  SearchSession session_;  // its copy of the history is built while the first frame shows
  SyncScheduler& scheduler_;
  SearchMode mode_;
  ListFilter filter_;
  FilterScope scope_;  // the directory's repository is looked up once
  std::string host_;
};

}  // namespace

bool run_picker(Connection& db, SyncScheduler& scheduler, const std::string& initial_query,
                const PickerSettings& settings, std::string& picked_command, std::string& console_refusal) {
  const std::unique_ptr<platform::Console> console = platform::open_console(&console_refusal);
  if (!console) return false;
  HistoryBackend backend(db, scheduler, settings);
  return run_picker_loop(*console, backend, initial_query, picked_command);
}

}  // namespace quendrel
