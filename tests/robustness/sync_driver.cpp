// A stand-in for one quendrel process as the robustness checks need it: the start-up of the
// interactive path without the picker (database initialisation, sync scheduler with the
// configuration's sources, filter and journal folder, passes on request, stop), and the writers that shells and the cmd module are to the history files.
//
//   sync_driver sync   CONFIG [PASSES]        start, run PASSES passes (default 1), stop
//   sync_driver append PATH FORMAT TAG COUNT  append COUNT commands, one whole entry per write
//   sync_driver record PATH TAG COUNT         the same through the cmd module's HistoryWriter
//
// Every command written is unique to its writer and index, except that every seventh one
// repeats an earlier text, so that the store's uniqueness rule has something to decide.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cmd_module/command_capture.h"
#include "config/config.h"
#include "config/journal_settings.h"
#include "platform/user_files.h"
#include "store/history_store.h"
#include "store/secret_filter.h"
#include "sync/sync_scheduler.h"

namespace {

using namespace quendrel;

int usage() {
  std::fprintf(stderr,
               "usage: sync_driver sync CONFIG [PASSES]\n"
               "       sync_driver append PATH bash|zsh|plain TAG COUNT\n"
               "       sync_driver record PATH TAG COUNT\n");
  return 2;
}

std::string command_text(const std::string& tag, long i) {
  // A repeat of an earlier command, a few entries back (never the one just before it).
  const long n = (i % 7 == 6) ? i - 3 : i;
  return "echo " + tag + "-" + std::to_string(n) + " 'quoted; text' | grep -c x";
}

int run_sync(const std::string& config_path, long passes) {
  Config config;
  if (!load_config(config_path, config) || config.db_path.empty()) {
    std::fprintf(stderr, "sync_driver: cannot load %s\n", config_path.c_str());
    return 1;
  }
  // Processes started at the same instant on a database that does not exist yet race to switch
  // it to WAL, and SQLite reports that race as "locked" without waiting; a second try finds the
  // file ready. Only such a first start is retried.
  for (int attempt = 1;; ++attempt) {
    HistoryStore store;
    if (store.open_read_write(config.db_path) && store.apply_schema()) break;
    if (attempt == 20) {
      std::fprintf(stderr, "sync_driver: cannot initialise %s\n", config.db_path.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The settings of the configuration, as the interactive run takes them: the secret filter
  // and the journal folder.
  const std::optional<SecretFilter> filter = SecretFilter::make({config.secrets, config.ignore});
  if (!filter) return 1;
  SyncScheduler scheduler;
  if (!scheduler.start(config.db_path, config.sources, *filter, journal_directory(config, config.db_path))) return 1;
  for (long pass = 1; pass <= passes; ++pass) {
    scheduler.request_sync();
    // A worker that could not open the database never completes a pass: give up then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (scheduler.completed_passes() < static_cast<std::uint64_t>(pass)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "sync_driver: pass %ld did not finish\n", pass);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  scheduler.stop();
  std::printf("passes %ld\n", passes);
  return 0;
}

int run_append(const std::string& path, const std::string& format, const std::string& tag,
               long count) {
  for (long i = 0; i < count; ++i) {
    const std::string cmd = command_text(tag, i);
    const long long ts = 1700000000LL + i;
    std::string entry;
    if (format == "bash") {
      entry = "#" + std::to_string(ts) + "\n" + cmd + "\n";
    } else if (format == "zsh") {
      entry = ": " + std::to_string(ts) + ":0;" + cmd + "\n";
    } else {
      entry = cmd + "\n";
    }
    // One append per entry, as a shell flushes its history: never half an entry in the file.
    if (!platform::append_to_file(path, entry)) return 1;
  }
  std::printf("lines %ld\n", count);
  return 0;
}

int run_record(const std::string& path, const std::string& tag, long count) {
  HistoryWriter writer(path);
  for (long i = 0; i < count; ++i) writer.record_command(command_text(tag, i));
  std::printf("lines %ld\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "sync" && (argc == 3 || argc == 4)) {
    return run_sync(argv[2], argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1);
  }
  if (mode == "append" && argc == 6) {
    return run_append(argv[2], argv[3], argv[4], std::strtol(argv[5], nullptr, 10));
  }
  if (mode == "record" && argc == 5) {
    return run_record(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  }
  return usage();
}
