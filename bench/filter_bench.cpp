// quendrel_bench_filters: the search screen's filter modes over a history with a context on
// every command.
//   quendrel_bench_filters --make-db PATH --count N [--seed S]
//     stores N generated commands as journals would (context_generator.h) into a new
//     database and prints where the last one on this machine ran, where the screen stands:
//     cwd=... repo=... session=... host=...
//   quendrel_bench_filters --db PATH --cwd DIR --repo KEY --session ID --host NAME [--samples N]
//     prints, as JSON, per filter mode, search kind and query: the keystroke latency once the
//     in-memory copy is ready (median_ms, p95_ms, results; every_key: all queries' keystrokes
//     together), the first search after switching to the mode from another one (MODE/KIND/
//     switch, over several switches), and the search of the first frame before the copy
//     exists (MODE/first, SQLite's answer).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_common.h"
#include "context_generator.h"
#include "history_generator.h"
#include "journal/directory_key.h"
#include "picker/picker_loop.h"
#include "search/search_session.h"
#include "store/history_store.h"
#include "store/journal_records.h"

namespace {

using namespace quendrel;

constexpr std::size_t BATCH = 20000;

int make_db(const std::string& path, std::uint64_t count, std::uint64_t seed) {
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "quendrel_bench_filters: %s exists\n", path.c_str());
    return 2;
  }
  HistoryStore store;
  if (!store.open_read_write(path) || !store.apply_schema()) {
    std::fprintf(stderr, "quendrel_bench_filters: cannot create %s\n", path.c_str());
    return 1;
  }
  bench::HistoryGenerator commands(seed);
  bench::ContextGenerator contexts(seed);
  bench::GeneratedContext here;  // the last command's on this machine
  std::vector<JournalRecord> batch;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string cmd = commands.next_command();
    const bench::GeneratedContext last = contexts.next(commands.timestamp());
    if (last.host == bench::ContextGenerator::THIS_HOST) here = last;
    JournalRecord r;
    r.source = "bash";
    r.record = make_record(commands.timestamp(), cmd);
    r.record.cmd_hash = command_hash(r.record.ts, cmd + "#" + std::to_string(i));  // the line's identity
    r.context.start_ms = last.start_ms;
    r.context.duration_ms = last.duration_ms;
    r.context.exit_status = last.exit_status;
    r.context.host = last.host;
    r.context.session = last.session;
    r.context.shell = "bash";
    r.context.cwd = last.cwd;
    r.context.dir_key = directory_key(last.cwd, PathStyle::Posix);
    r.context.repo_key = last.repo;
    batch.push_back(std::move(r));
    if (batch.size() == BATCH || i + 1 == count) {
      if (!store.ingest_journal(batch, {})) {
        std::fprintf(stderr, "quendrel_bench_filters: cannot store into %s\n", path.c_str());
        return 1;
      }
      batch.clear();
    }
  }
  if (!store.build_indexes()) return 1;
  store.close();
  std::printf("cwd=%s repo=%s session=%s host=%s\n", here.cwd.c_str(), here.repo.c_str(), here.session.c_str(),
              here.host.c_str());
  return 0;
}

struct Mode {
  const char* name;
  RowFilter filter;
};

void print_case(bool& first, const std::string& name, const std::string& fields) {
  std::printf("%s    {\"name\": \"%s\", %s}", first ? "" : ",\n", name.c_str(), fields.c_str());
  first = false;
}

std::string ms_fields(const char* prefix, const std::vector<double>& samples) {
  char text[160];
  std::snprintf(text, sizeof(text), "\"%smedian_ms\": %.4f, \"%sp95_ms\": %.4f", prefix,
                bench::percentile(samples, 0.5), prefix, bench::percentile(samples, 0.95));
  return text;
}

int measure(const std::string& path, const std::vector<Mode>& modes, int samples) {
  Connection db;
  if (!db.open(path, Access::ReadOnly)) {
    std::fprintf(stderr, "quendrel_bench_filters: cannot open %s\n", path.c_str());
    return 1;
  }
  const std::vector<bench::QueryCase> cases = bench::query_cases();
  const auto& kinds = bench::SEARCH_KINDS;
  std::printf("{\n  \"benchmarks\": [\n");
  bool first = true;

  // The first frame's search, SQLite's, each mode in a session of its own as each run has.
  for (const Mode& mode : modes) {
    std::vector<double> times;
    std::size_t rows = 0;
    for (int i = 0; i < 5; ++i) {
      SearchSession session(db);
      const auto start = std::chrono::steady_clock::now();
      rows = session.search("", PICKER_RESULT_LIMIT, SearchMode::TokenIndex, mode.filter).size();
      times.push_back(bench::seconds_since(start) * 1000.0);
    }
    print_case(first, std::string(mode.name) + "/first",
               ms_fields("", times) + ", \"results\": " + std::to_string(rows));
  }

  SearchSession session(db);
  const auto copy_start = std::chrono::steady_clock::now();
  if (!session.wait_until_ready()) {
    std::fprintf(stderr, "quendrel_bench_filters: the in-memory copy could not be built\n");
    return 1;
  }
  const double copy_ms = bench::seconds_since(copy_start) * 1000.0;
  std::fprintf(stderr, "copy built in %.1f ms, %.1f MiB\n", copy_ms,
               static_cast<double>(session.snapshot_bytes()) / (1024.0 * 1024.0));

  // Switching: the first keystroke's search in a mode right after one in another mode.
  for (const Mode& mode : modes) {
    for (const auto& [kind, kind_name] : kinds) {
      std::vector<double> times;
      for (int i = 0; i < 10; ++i) {
        const Mode& other = modes[(&mode - modes.data() + 1 + static_cast<std::ptrdiff_t>(i) %
                                   static_cast<std::ptrdiff_t>(modes.size() - 1)) %
                                  static_cast<std::ptrdiff_t>(modes.size())];
        (void)session.search("s", PICKER_RESULT_LIMIT, kind, other.filter);
        const auto start = std::chrono::steady_clock::now();
        (void)session.search("s", PICKER_RESULT_LIMIT, kind, mode.filter);
        times.push_back(bench::seconds_since(start) * 1000.0);
      }
      print_case(first, std::string(mode.name) + "/" + kind_name + "/switch", ms_fields("", times));
    }
  }

  // Keystrokes within each mode, each query's apart and all of them together.
  for (const Mode& mode : modes) {
    for (const auto& [kind, kind_name] : kinds) {
      std::vector<double> every;
      std::vector<double> every_cpu;
      for (const bench::QueryCase& query : cases) {
        (void)session.search(query.keystrokes[0], PICKER_RESULT_LIMIT, kind, mode.filter);
        const int iterations = std::max(samples, 2 * static_cast<int>(query.keystrokes.size()));
        std::vector<double> times;
        std::size_t results = 0;
        for (int i = 0; i < iterations; ++i) {
          const std::size_t key = static_cast<std::size_t>(i) % query.keystrokes.size();
          if (key == 0) session.forget_fuzzy_scans();  // each round typed afresh
          const std::string& keystroke = query.keystrokes[key];
          const auto start = std::chrono::steady_clock::now();
          const std::clock_t cpu_start = std::clock();
          results += session.search(keystroke, PICKER_RESULT_LIMIT, kind, mode.filter).size();
          every_cpu.push_back(static_cast<double>(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC);
          times.push_back(bench::seconds_since(start) * 1000.0);
        }
        char extra[64];
        std::snprintf(extra, sizeof(extra), ", \"results\": %.1f",
                      static_cast<double>(results) / static_cast<double>(iterations));
        print_case(first, std::string(mode.name) + "/" + kind_name + "/" + query.name, ms_fields("", times) + extra);
        every.insert(every.end(), times.begin(), times.end());
      }
      // Processor time too: on a loaded machine the wall clock holds the waits for a core.
      print_case(first, std::string(mode.name) + "/" + kind_name + "/every_key",
                 ms_fields("", every) + ", " + ms_fields("cpu_", every_cpu));
    }
  }
  std::printf("\n  ],\n  \"copy_ms\": %.1f,\n  \"copy_mib\": %.2f\n}\n", copy_ms,
              static_cast<double>(session.snapshot_bytes()) / (1024.0 * 1024.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string make, db, cwd, repo, session, host;
  std::uint64_t count = 0;
  std::uint64_t seed = 42;
  int samples = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--make-db") make = value;
    else if (flag == "--count") count = std::strtoull(value, nullptr, 10);
    else if (flag == "--seed") seed = std::strtoull(value, nullptr, 10);
    else if (flag == "--db") db = value;
    else if (flag == "--cwd") cwd = value;
    else if (flag == "--repo") repo = value;
    else if (flag == "--session") session = value;
    else if (flag == "--host") host = value;
    else if (flag == "--samples") samples = std::max(1, std::atoi(value));
    else {
      std::fprintf(stderr, "quendrel_bench_filters: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!make.empty() && count > 0) return make_db(make, count, seed);
  if (db.empty() || cwd.empty() || session.empty() || host.empty()) {
    std::fprintf(stderr,
                 "usage: quendrel_bench_filters --make-db PATH --count N [--seed S]\n"
                 "       quendrel_bench_filters --db PATH --cwd DIR --repo KEY --session ID --host NAME "
                 "[--samples N]\n");
    return 2;
  }
  using Field = RowFilter::Field;
  const std::string dir_key = directory_key(cwd, PathStyle::Posix);
  const std::vector<Mode> modes = {
      {"all", {}},
      {"directory", {Field::Directory, dir_key, false}},
      {"repository", repo.empty() ? RowFilter{Field::Directory, dir_key, false} : RowFilter{Field::Repository, repo, false}},
      {"session", {Field::Session, session, false}},
      {"host", {Field::Host, host, false}},
      {"all-no-failed", {Field::None, "", true}},
      {"directory-no-failed", {Field::Directory, dir_key, true}},
  };
  return measure(db, modes, samples);
}
