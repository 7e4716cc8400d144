/*
 * Builds a fixed list of directories, each with its repository key, and a 1/rank cumulative table
 * over them. Each call of next then draws one command's context from a single splitmix64 stream. A
 * session starts lazily when the previous one is used up. Every draw comes from that stream in a
 * fixed order, so adding or moving a draw changes all later contexts for a seed.
 */
#include "context_generator.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quendrel::bench {
namespace {

constexpr std::array<std::string_view, 30> REPOSITORIES = {
    "api",     "billing", "core",   "deploy",  "docs",    "engine", "gateway", "graph",
    "infra",   "ingest",  "kernel", "loader",  "metrics", "mobile", "network", "parser",
    "proxy",   "queue",   "render", "report",  "search",  "server", "shell",   "storage",
    "stream",  "sync",    "tools",  "ui",      "web",     "worker"};
constexpr std::array<std::string_view, 4> SUBDIRECTORIES = {"src", "docs", "tests", "build"};
constexpr std::size_t WORKTREES = 8;
constexpr std::array<int, 4> FAILURES = {1, 2, 127, 130};

}  // namespace

// The seed is mixed before use, so this stream differs from a HistoryGenerator given the same
// seed.
ContextGenerator::ContextGenerator(std::uint64_t seed) : rng_(seed ^ 0xC0FFEEULL) {
  const std::string home = "/home/bench";
  places_.push_back({home, ""});
  for (const std::string_view repo : REPOSITORIES) {
    const std::string top = home + "/src/" + std::string(repo);
    places_.push_back({top, top});
    for (const std::string_view sub : SUBDIRECTORIES) places_.push_back({top + "/" + std::string(sub), top});
  }
  for (std::size_t i = 0; i < WORKTREES; ++i) {
    const std::string top = home + "/src/" + std::string(REPOSITORIES[i]);
    places_.push_back({top + "-wt", top});
    places_.push_back({top + "-wt/src", top});
  }
  for (const char* dir : {"/tmp", "/etc", "/var/log"}) places_.push_back({dir, ""});
  double total = 0;
  // Place i gets weight 1/i, so the list order sets how often each place comes up. Of the 170
  // places, the home directory comes first at about 17%, and the three system directories come
  // last.
  for (std::size_t rank = 1; rank <= places_.size(); ++rank) {
    total += 1.0 / static_cast<double>(rank);
    place_cdf_.push_back(total);
  }
  for (double& c : place_cdf_) c /= total;
}

const ContextGenerator::Place& ContextGenerator::pick_place() {
  const double u = static_cast<double>(rng_.next() >> 11) / 9007199254740992.0;  // [0, 1)
  // The scan stops at the last place, which takes any u that rounding leaves above the final sum.
  std::size_t i = 0;
  while (i + 1 < place_cdf_.size() && u >= place_cdf_[i]) ++i;
  place_ = i;
  return places_[i];
}

void ContextGenerator::new_session() {
  host_ = rng_.below(4) == 0 ? OTHER_HOST : THIS_HOST;
  session_ = "bash-" + std::to_string(++sessions_) + "-" + std::to_string(rng_.below(1000000));
  // Sessions last 20 to 279 commands, about 150 on average.
  session_left_ = 20 + rng_.below(260);
  pick_place();
}

GeneratedContext ContextGenerator::next(std::int64_t ts) {
  if (session_left_ == 0) new_session();
  --session_left_;
  if (rng_.below(8) == 0) pick_place();  // a cd
  GeneratedContext c;
  c.start_ms = ts * 1000 + static_cast<std::int64_t>(rng_.below(1000));
  c.duration_ms = static_cast<std::int64_t>(rng_.below(4) == 0 ? rng_.below(120000) : rng_.below(400));
  // Of the 100 values, 0..9 fail with one of FAILURES, 10..12 leave the status unknown and 13..99
  // succeed.
  const std::uint64_t status = rng_.below(100);
  if (status < 10) {
    c.exit_status = FAILURES[rng_.below(FAILURES.size())];
  } else if (status >= 3 + 10) {
    c.exit_status = 0;
  }  // else unknown
  c.host = host_;
  c.session = session_;
  c.cwd = places_[place_].dir;
  c.repo = places_[place_].repo;
  return c;
}

}  // namespace quendrel::bench
