// quendrel_bench_journal: passes of the sync thread over a journal folder of many files.
//   quendrel_bench_journal --db NEW_PATH --folder NEW_DIR [--files N] [--lines L] [--runs R]
// Writes N journal files of L commands each, imports them (the first pass), then times R
// passes with nothing new (the folder is listed, no file is opened) and R passes after one
// line was appended to one file (that file alone is opened and read from where it stopped).
// Each pass is timed on the wall clock and in processor time (user and system) of this
// process, which a busy machine disturbs less.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.h"
#include "history_generator.h"
#include "journal/journal_line.h"
#include "store/history_store.h"
#include "sync/journal_folder.h"

namespace {

// Processor time used by this process so far, user and system, in milliseconds.
double cpu_ms() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 10000.0;
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quendrel;
  std::string db_path;
  std::string folder;
  int files = 10000;
  int lines = 5;
  int runs = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--db") db_path = argv[i + 1];
    else if (flag == "--folder") folder = argv[i + 1];
    else if (flag == "--files") files = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--lines") lines = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "quendrel_bench_journal: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (db_path.empty() || folder.empty() || std::filesystem::exists(db_path) || std::filesystem::exists(folder)) {
    std::fprintf(stderr, "usage: quendrel_bench_journal --db NEW_PATH --folder NEW_DIR [--files N]\n");
    return 2;
  }

  std::filesystem::create_directories(folder);
  bench::HistoryGenerator generator(11);
  const auto path_of = [&](int file) {
    return (std::filesystem::path(folder) / ("bench-" + std::to_string(file) + ".journal")).string();
  };
  std::int64_t start_ms = 1700000000000;
  const auto entry_line = [&](int file) {
    start_ms += 1234;
    return encode_journal_line({start_ms, 42, 0, "benchhost", "bench-" + std::to_string(file), "bash",
                                "/home/user/src/project-" + std::to_string(file % 50), generator.next_command()});
  };
  for (int file = 0; file < files; ++file) {
    std::ofstream out(path_of(file), std::ios::binary);
    for (int i = 0; i < lines; ++i) out << entry_line(file);
    if (!out) return 1;
  }

  HistoryStore store;
  if (!store.open_read_write(db_path) || !store.apply_schema()) return 1;
  const std::atomic<bool> cancel{false};
  auto start = std::chrono::steady_clock::now();
  const std::size_t imported = sync_journal_folder(store, folder, cancel);
  const double import_ms = bench::seconds_since(start) * 1000.0;

  std::vector<double> idle;
  std::vector<double> idle_cpu;
  for (int run = 0; run < runs; ++run) {
    const double cpu_before = cpu_ms();
    start = std::chrono::steady_clock::now();
    const std::size_t rows = sync_journal_folder(store, folder, cancel);
    idle.push_back(bench::seconds_since(start) * 1000.0);
    idle_cpu.push_back(cpu_ms() - cpu_before);
    if (rows != 0) {
      std::fprintf(stderr, "quendrel_bench_journal: a pass with nothing new stored %zu rows\n", rows);
      return 1;
    }
  }

  std::vector<double> one_new;
  for (int run = 0; run < runs; ++run) {
    const int file = (run * 7919) % files;
    {
      std::ofstream out(path_of(file), std::ios::binary | std::ios::app);
      out << entry_line(file);
      if (!out) return 1;
    }
    start = std::chrono::steady_clock::now();
    const std::size_t rows = sync_journal_folder(store, folder, cancel);
    one_new.push_back(bench::seconds_since(start) * 1000.0);
    if (rows != 1) {
      std::fprintf(stderr, "quendrel_bench_journal: a pass after one new line stored %zu rows\n", rows);
      return 1;
    }
  }
  std::printf("files=%d lines=%d imported=%zu import_ms=%.1f idle_median_ms=%.3f idle_p95_ms=%.3f "
              "idle_cpu_median_ms=%.3f one_new_median_ms=%.3f one_new_p95_ms=%.3f\n",
              files, lines, imported, import_ms, bench::percentile(idle, 0.5), bench::percentile(idle, 0.95),
              bench::percentile(idle_cpu, 0.5), bench::percentile(one_new, 0.5), bench::percentile(one_new, 0.95));
  return 0;
}
