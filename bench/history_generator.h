// A deterministic generator of realistic shell histories for the benchmarks: a Zipf-like mix
// of command templates, a third of the lines drawn again from earlier commands, and a long
// tail of unique lines with numbers and paths. Templates without parameters ("git status")
// repeat on their own too, so in all about 55 to 60% of the lines repeat an earlier one.
// The same seed gives the same commands on every platform and in every format. Not
// thread-safe; one generator per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"

namespace quendrel::bench {

// splitmix64: tiny, fast and fully specified, unlike the standard distributions whose
// results differ between standard libraries.
class BenchRandom {
 public:
  explicit BenchRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound); bound > 0.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

class HistoryGenerator {
 public:
  explicit HistoryGenerator(std::uint64_t seed);

  // The next command line (no line end, never empty, no control bytes).
  std::string next_command();

  // The timestamp of the command last returned: increasing by 1..120 s per command.
  std::int64_t timestamp() const { return ts_; }

 private:
  std::string fresh_command();
  std::size_t zipf_template();
  std::string pick_word();
  std::string pick_path();

  BenchRandom rng_;
  std::int64_t ts_ = 1'600'000'000;
  std::vector<double> template_cdf_;
  std::vector<std::string> recent_;  // earlier commands, the source of exact repeats
};

// One command in the file form of `format`, with its line end(s).
std::string format_entry(HistoryFormat format, std::int64_t ts, const std::string& cmd);

}  // namespace quendrel::bench
