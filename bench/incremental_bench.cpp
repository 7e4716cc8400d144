// quendrel_bench_incremental: one source's sync pass (anchor, backwards read, store) when 10
// commands have been appended to a long history file that the database already holds.
//   quendrel_bench_incremental --db PATH --file PATH --format bash|zsh|plain [--runs N]
// The database must not exist yet. Importing a 1 GB file just to set up the anchor would
// take minutes, so the database is seeded with the file's last 64 KiB only: the anchor then
// sits at the end of the file exactly as after a full import, and a pass reads back to it.
// Each run appends 10 new commands to the file (which it thus changes) and times one pass.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "bench_common.h"
#include "history_generator.h"
#include "store/history_store.h"
#include "sync/history_reader.h"
#include "sync/sync_source.h"

namespace {

constexpr std::int64_t SEED_WINDOW = 64 * 1024;
constexpr int NEW_COMMANDS = 10;

// The last bytes of a history file, starting at an entry boundary, seen as a whole file.
class TailWindow final : public quendrel::HistoryFile {
 public:
  TailWindow(std::unique_ptr<quendrel::HistoryFile> file, std::int64_t start)
      : file_(std::move(file)), start_(start) {}
  std::int64_t size() const override { return file_->size() - start_; }
  std::int64_t read_at(char* buffer, std::int64_t length, std::int64_t offset) override {
    return file_->read_at(buffer, length, start_ + offset);
  }

 private:
  std::unique_ptr<quendrel::HistoryFile> file_;
  std::int64_t start_;
};

// The offset of the first entry that begins in the last SEED_WINDOW bytes: after a line end,
// and for bash on a "#<digits>" line, so that no entry is cut in two.
std::int64_t tail_start(quendrel::HistoryFile& file, quendrel::HistoryFormat format) {
  const std::int64_t from = std::max<std::int64_t>(0, file.size() - SEED_WINDOW);
  if (from == 0) return 0;
  std::string window(static_cast<std::size_t>(file.size() - from), '\0');
  if (file.read_at(window.data(), static_cast<std::int64_t>(window.size()), from) !=
      static_cast<std::int64_t>(window.size())) {
    return -1;
  }
  std::size_t pos = 0;
  while ((pos = window.find('\n', pos)) != std::string::npos) {
    ++pos;
    if (format != quendrel::HistoryFormat::Bash || (pos < window.size() && window[pos] == '#')) {
      return from + static_cast<std::int64_t>(pos);
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quendrel;
  SourceSpec source{"bench", HistoryFormat::Plain, ""};
  std::string db_path;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--db") db_path = argv[i + 1];
    else if (flag == "--file") source.path = argv[i + 1];
    else if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--format" && bench::parse_format(argv[i + 1], source.format)) continue;
    else {
      std::fprintf(stderr, "quendrel_bench_incremental: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (db_path.empty() || source.path.empty() || std::filesystem::exists(db_path)) {
    std::fprintf(stderr, "usage: quendrel_bench_incremental --db NEW_PATH --file PATH --format F\n");
    return 2;
  }

  HistoryStore store;
  if (!store.open_read_write(db_path) || !store.apply_schema()) return 1;
  const std::atomic<bool> cancel{false};
  const HistoryFileOpener seed_opener = [&](const std::string& path) -> std::unique_ptr<HistoryFile> {
    auto file = open_source_file(path);
    if (!file) return nullptr;
    const std::int64_t start = tail_start(*file, source.format);
    if (start < 0) return nullptr;
    return std::make_unique<TailWindow>(std::move(file), start);
  };
  const std::size_t seeded = sync_source(store, source, cancel, seed_opener);
  if (seeded == 0) {
    std::fprintf(stderr, "quendrel_bench_incremental: seeding from %s stored nothing\n",
                 source.path.c_str());
    return 1;
  }

  bench::HistoryGenerator generator(7);
  std::vector<double> samples;
  for (int run = 0; run < runs; ++run) {
    {
      std::ofstream out(source.path, std::ios::binary | std::ios::app);
      for (int i = 0; i < NEW_COMMANDS; ++i) {
        // Unique text, so that no appended command equals one already stored.
        const std::string cmd = generator.next_command() + " # run " + std::to_string(run) +
                                "." + std::to_string(i);
        out << bench::format_entry(source.format, generator.timestamp() + 4'000'000'000, cmd);
      }
      if (!out) return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::size_t rows = sync_source(store, source, cancel);
    samples.push_back(bench::seconds_since(start) * 1000.0);
    if (rows != NEW_COMMANDS) {
      std::fprintf(stderr, "quendrel_bench_incremental: run %d stored %zu rows, not %d\n", run,
                   rows, NEW_COMMANDS);
      return 1;
    }
  }
  std::printf("file_bytes=%llu seeded=%zu runs=%d median_ms=%.3f p95_ms=%.3f\n",
              static_cast<unsigned long long>(std::filesystem::file_size(source.path)), seeded,
              runs, bench::percentile(samples, 0.5), bench::percentile(samples, 0.95));
  return 0;
}
