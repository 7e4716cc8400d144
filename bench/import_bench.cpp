// quendrel_bench_import: the first import of one history file into a new database, timed in
// its two steps (reading the file backwards, storing the records with their tokens).
//   quendrel_bench_import --db PATH --file PATH --format bash|zsh|plain [--source NAME]
//                         [--cache-mib N] [--secrets on|off]
// --cache-mib gives the connection a page cache of N MiB instead of SQLite's 2 MB default, to
// see how much of the store step is cache spilling; batches of 10,000 records or more get
// the store's own larger cache whatever it says.
// --secrets off leaves the filter of commands that hold a credential out (it is on in the
// program, as here by default), to see what it costs.
// The database must not exist yet. Prints one line of key=value figures.
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_common.h"
#include "store/history_store.h"
#include "sync/history_reader.h"

int main(int argc, char** argv) {
  using namespace quendrel;
  SourceSpec source{"bench", HistoryFormat::Plain, ""};
  std::string db_path;
  long cache_mib = 0;
  bool secrets = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--db") db_path = argv[i + 1];
    else if (flag == "--file") source.path = argv[i + 1];
    else if (flag == "--source") source.name = argv[i + 1];
    else if (flag == "--secrets") secrets = std::string_view(argv[i + 1]) != "off";
    else if (flag == "--cache-mib") cache_mib = std::strtol(argv[i + 1], nullptr, 10);
    else if (flag == "--format" && bench::parse_format(argv[i + 1], source.format)) continue;
    else {
      std::fprintf(stderr, "quendrel_bench_import: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (db_path.empty() || source.path.empty()) {
    std::fprintf(stderr, "usage: quendrel_bench_import --db PATH --file PATH --format F\n");
    return 2;
  }
  if (std::filesystem::exists(db_path)) {
    std::fprintf(stderr, "quendrel_bench_import: %s exists; a first import needs a new one\n",
                 db_path.c_str());
    return 2;
  }

  HistoryStore store;
  if (!store.open_read_write(db_path) || !store.apply_schema()) {
    std::fprintf(stderr, "quendrel_bench_import: cannot create %s\n", db_path.c_str());
    return 1;
  }
  if (!store.apply_secret_filter(secrets ? SecretFilter::builtin() : SecretFilter())) return 1;
  if (cache_mib > 0) {
    const std::string pragma = "PRAGMA cache_size = -" + std::to_string(cache_mib * 1024) + ";";
    if (!store.exec_sql(pragma.c_str())) return 1;
  }
  const std::atomic<bool> cancel{false};
  auto start = std::chrono::steady_clock::now();
  const std::vector<std::int64_t> anchor = store.load_anchor(source.name);
  const ReadResult read = read_new_records(source, anchor, cancel);
  const double read_s = bench::seconds_since(start);

  start = std::chrono::steady_clock::now();
  const std::size_t rows = store.ingest_records(source.name, read.records, anchor);
  const double ingest_s = bench::seconds_since(start);
  // The sync thread fills the latest timestamps of the texts after its pass, in steps, while
  // the picker already shows what is stored; timed apart from the import itself.
  start = std::chrono::steady_clock::now();
  if (!store.build_indexes()) return 1;
  const double index_s = bench::seconds_since(start);
  store.close();  // checkpoints the WAL, so the file size below is the whole database
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  const long peak_rss_kib = static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const long peak_rss_kib = usage.ru_maxrss;
#endif

  const auto records = static_cast<double>(read.records.size());
  const double total_s = read_s + ingest_s;
  std::printf("records=%zu rows=%zu read_s=%.4f ingest_s=%.4f total_s=%.4f "
              "read_per_s=%.0f ingest_per_s=%.0f per_s=%.0f index_s=%.4f db_bytes=%llu file_bytes=%llu "
              "peak_rss_kib=%ld\n",
              read.records.size(), rows, read_s, ingest_s, total_s, records / read_s,
              records / ingest_s, records / total_s, index_s,
              static_cast<unsigned long long>(std::filesystem::file_size(db_path)),
              static_cast<unsigned long long>(std::filesystem::file_size(source.path)), peak_rss_kib);
  return rows > 0 && read.complete ? 0 : 1;
}
