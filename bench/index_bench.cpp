// quendrel_bench_index: the indexes that the sync thread fills in steps after a pass (the
// latest timestamp of each command text, a word index being filled), taken step by step as
// build_indexes takes them, timed.
//   quendrel_bench_index --db PATH [--steps N] [--step-rows R]
// --steps stops after N steps (a database built part of the way, as a short run leaves it);
// --step-rows makes every step take R rows instead of growing and shrinking them.
// Prints one line of key=value figures: steps taken (the last, which finds the end, too), seconds in all, the longest step, and
// whether everything is indexed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_common.h"
#include "store/history_store.h"

int main(int argc, char** argv) {
  using namespace quendrel;
  std::string db_path;
  long max_steps = -1;
  long step_rows = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--db") db_path = argv[i + 1];
    else if (flag == "--steps") max_steps = std::strtol(argv[i + 1], nullptr, 10);
    else if (flag == "--step-rows") step_rows = std::strtol(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr, "quendrel_bench_index: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  HistoryStore store;
  if (db_path.empty() || !store.open_read_write(db_path) || !store.apply_schema()) {
    std::fprintf(stderr, "usage: quendrel_bench_index --db PATH [--steps N] (an existing database)\n");
    return 2;
  }
  // As the sync thread does at its start: an emptied word index is marked to be filled.
  if (!store.begin_token_backfill()) return 1;
  if (step_rows > 0) store.set_index_step_rows(step_rows, /*adapt=*/false);
  long steps = 0;
  double longest_s = 0;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  while (max_steps < 0 || steps < max_steps) {
    // One call per step, as build_indexes takes them.
    const auto step_start = std::chrono::steady_clock::now();
    const HistoryStore::IndexStep step = store.index_step();
    const double step_s = bench::seconds_since(step_start);
    if (step == HistoryStore::IndexStep::Failed) return 1;
    // The last step counts too: it may have taken the last rows.
    ++steps;
    longest_s = std::max(longest_s, step_s);
    if (step == HistoryStore::IndexStep::Done) {
      done = true;
      break;
    }
  }
  std::printf("steps=%ld total_s=%.4f longest_step_s=%.4f done=%d\n", steps, bench::seconds_since(start),
              longest_s, done ? 1 : 0);
  return 0;
}
