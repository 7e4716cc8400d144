// quendrel_bench_search: search latency per keystroke over a populated database, in every
// search kind, with the result limit of the picker.
//   quendrel_bench_search --db PATH [--samples N] [Google Benchmark flags]
// Every iteration is one keystroke; a typed query cycles through its prefixes, each round
// typed afresh (what the fuzzy kind learnt from the round before is dropped). Besides the
// mean that Google Benchmark reports, each case carries the median and p95 in milliseconds
// as counters (median_ms, p95_ms) over all its keystrokes, and the same for the processor time
// of the process (cpu_median_ms, cpu_p95_ms). The searches run through the
// picker's SearchSession once its in-memory copy is ready; the time to build that copy and
// its size are reported as copy_ms and copy_mib on every case. Where Google Benchmark is not
// at hand (the Windows build) a plain runner times the same keystrokes and prints the same
// JSON fields that bench/run_bench.py reads.
#if QUENDREL_GOOGLE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

#include <chrono>
#include <ctime>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "picker/picker_loop.h"
#include "search/search_history.h"
#include "search/search_session.h"
#include "store/history_store.h"

namespace {

// Processor time of the process (every thread of it) since `start`, in milliseconds: on a
// shared machine the work a keystroke costs, apart from the time spent waiting for a core.
double cpu_ms_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

struct CopyFigures {
  double build_ms = 0;
  double mib = 0;
};

#if QUENDREL_GOOGLE_BENCHMARK
void search_keystrokes(benchmark::State& state, quendrel::SearchSession* session,
                       CopyFigures copy, quendrel::SearchMode mode, const quendrel::bench::QueryCase& query) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t next = 0;
  std::size_t results = 0;
  // The first search pulls the database into the page cache, like the picker's first frame.
  benchmark::DoNotOptimize(
      session->search(query.keystrokes[0], quendrel::PICKER_RESULT_LIMIT, mode));
  std::vector<double> cpu;
  for (auto _ : state) {
    if (next == 0) session->forget_fuzzy_scans();  // each round typed afresh
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    auto found = session->search(query.keystrokes[next], quendrel::PICKER_RESULT_LIMIT, mode);
    cpu.push_back(cpu_ms_since(cpu_start));
    samples.push_back(quendrel::bench::seconds_since(start) * 1000.0);
    results += found.size();
    benchmark::DoNotOptimize(found);
    next = (next + 1) % query.keystrokes.size();
  }
  state.counters["median_ms"] = quendrel::bench::percentile(samples, 0.5);
  state.counters["p95_ms"] = quendrel::bench::percentile(samples, 0.95);
  state.counters["cpu_median_ms"] = quendrel::bench::percentile(cpu, 0.5);
  state.counters["cpu_p95_ms"] = quendrel::bench::percentile(cpu, 0.95);
  state.counters["copy_ms"] = copy.build_ms;
  state.counters["copy_mib"] = copy.mib;
  state.counters["results"] =
      samples.empty() ? 0.0 : static_cast<double>(results) / static_cast<double>(samples.size());
}
#else
// Prints one case as a JSON object of the fields Google Benchmark's counters would give.
void run_plain(quendrel::SearchSession& session, CopyFigures copy, quendrel::SearchMode mode,
               const char* mode_name, const quendrel::bench::QueryCase& query, int iterations, bool first) {
  std::vector<double> samples;
  std::vector<double> cpu;
  std::size_t results = 0;
  (void)session.search(query.keystrokes[0], quendrel::PICKER_RESULT_LIMIT, mode);
  for (int i = 0; i < iterations; ++i) {
    const std::string& keystroke = query.keystrokes[static_cast<std::size_t>(i) % query.keystrokes.size()];
    if (static_cast<std::size_t>(i) % query.keystrokes.size() == 0) session.forget_fuzzy_scans();  // typed afresh
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    const auto found = session.search(keystroke, quendrel::PICKER_RESULT_LIMIT, mode);
    cpu.push_back(cpu_ms_since(cpu_start));
    samples.push_back(quendrel::bench::seconds_since(start) * 1000.0);
    results += found.size();
  }
  std::printf("%s    {\"name\": \"%s/%s\", \"iterations\": %d, \"median_ms\": %.4f, \"p95_ms\": %.4f, "
              "\"cpu_median_ms\": %.4f, \"cpu_p95_ms\": %.4f, "
              "\"copy_ms\": %.1f, \"copy_mib\": %.2f, \"results\": %.2f}",
              first ? "" : ",\n", mode_name, query.name, iterations,
              quendrel::bench::percentile(samples, 0.5), quendrel::bench::percentile(samples, 0.95),
              quendrel::bench::percentile(cpu, 0.5), quendrel::bench::percentile(cpu, 0.95),
              copy.build_ms, copy.mib, static_cast<double>(results) / static_cast<double>(iterations));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string db_path;
  int samples = 30;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--db" && i + 1 < argc) db_path = argv[++i];
    else if (arg == "--samples" && i + 1 < argc) samples = std::max(1, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  if (db_path.empty()) {
    std::fprintf(stderr, "usage: quendrel_bench_search --db PATH [--samples N] [benchmark flags]\n");
    return 2;
  }
  quendrel::Connection db;
  if (!db.open(db_path, quendrel::Access::ReadOnly)) {
    std::fprintf(stderr, "quendrel_bench_search: cannot open %s\n", db_path.c_str());
    return 1;
  }

  // The first frame's search, before the copy exists: the picker's first frame waits for it.
  const auto copy_start = std::chrono::steady_clock::now();
  auto session = std::make_unique<quendrel::SearchSession>(db);
  const auto first_start = std::chrono::steady_clock::now();
  const std::size_t first_rows =
      session->search("", quendrel::PICKER_RESULT_LIMIT, quendrel::SearchMode::TokenIndex).size();
  const double first_ms = quendrel::bench::seconds_since(first_start) * 1000.0;
  CopyFigures copy;
  if (!session->wait_until_ready()) {
    std::fprintf(stderr, "quendrel_bench_search: the in-memory copy could not be built\n");
    return 1;
  }
  copy.build_ms = quendrel::bench::seconds_since(copy_start) * 1000.0;
  copy.mib = static_cast<double>(session->snapshot_bytes()) / (1024.0 * 1024.0);
  std::fprintf(stderr, "first search %.2f ms (%zu rows), copy built in %.1f ms, %.1f MiB\n", first_ms,
               first_rows, copy.build_ms, copy.mib);

  static const std::vector<quendrel::bench::QueryCase> cases = quendrel::bench::query_cases();
#if !QUENDREL_GOOGLE_BENCHMARK
  std::printf("{\n  \"benchmarks\": [\n");
  bool first = true;
  for (const auto& [mode, mode_name] : quendrel::bench::SEARCH_KINDS) {
    for (const quendrel::bench::QueryCase& query : cases) {
      const int keystrokes = static_cast<int>(query.keystrokes.size());
      run_plain(*session, copy, mode, mode_name, query, std::max(samples, 2 * keystrokes), first);
      first = false;
    }
  }
  std::printf("\n  ]\n}\n");
#else
  for (const auto& [mode, mode_name] : quendrel::bench::SEARCH_KINDS) {
    for (const quendrel::bench::QueryCase& query : cases) {
      const auto keystrokes = static_cast<int>(query.keystrokes.size());
      benchmark::RegisterBenchmark((std::string(mode_name) + "/" + query.name).c_str(),
                                   search_keystrokes, session.get(), copy, mode, query)
          ->Iterations(std::max(samples, 2 * keystrokes))
          ->Unit(benchmark::kMillisecond);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#endif
  session.reset();  // before the connection it searches through
  return 0;
}
