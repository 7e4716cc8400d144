// A deterministic generator of where, when and how generated commands ran, for the
// benchmarks of the search screen's filters: shell sessions of about 150 commands, most on
// this machine and a quarter on another one; in each, a directory kept for a few commands
// and then left for another, drawn with a Zipf-like skew from a home directory, a few system
// directories and thirty repositories with their subdirectories and eight linked worktrees;
// about one command in ten failing and a few without a known exit status.
// The same seed gives the same contexts on every platform. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history_generator.h"

namespace quendrel::bench {

struct GeneratedContext {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> exit_status;
  std::string host;
  std::string session;
  std::string cwd;       // a POSIX directory, as a shell spells it
  std::string repo;      // the key of its repository's top directory; "" for none
};

class ContextGenerator {
 public:
  // The host name of the machine the benchmark stands on, and of the other one.
  static constexpr const char* THIS_HOST = "bench-host";
  static constexpr const char* OTHER_HOST = "bench-laptop";

  explicit ContextGenerator(std::uint64_t seed);

  // The context of the next command, which started at `ts` (seconds).
  GeneratedContext next(std::int64_t ts);

 private:
  struct Place {
    std::string dir;
    std::string repo;
  };
  void new_session();
  const Place& pick_place();

  BenchRandom rng_;
  std::vector<Place> places_;
  std::vector<double> place_cdf_;
  std::string session_;
  std::string host_;
  std::size_t place_ = 0;
  std::uint64_t session_left_ = 0;
  std::uint64_t sessions_ = 0;
};

}  // namespace quendrel::bench
