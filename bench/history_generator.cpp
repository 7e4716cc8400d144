/*
 * Produces the benchmark's command lines from one splitmix64 stream. Each call of next_command
 * advances a timestamp, then either repeats a line from a bounded pool of earlier commands or
 * builds a fresh one. A fresh line comes from a template picked through a Zipf-like cumulative
 * table and filled with words, paths and numbers from fixed lists. format_entry wraps a line in a
 * history file's form. For a given seed the order of draws fixes every command, so a new or
 * reordered draw changes all later lines.
 */
#include "history_generator.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quendrel::bench {
namespace {

constexpr std::array<std::string_view, 48> WORDS = {
    "api",     "auth",    "billing", "cache",   "config",  "core",   "daemon", "data",
    "deploy",  "docs",    "engine",  "events",  "export",  "feature", "fix",   "gateway",
    "graph",   "import",  "index",   "infra",   "ingest",  "jobs",   "kernel", "loader",
    "logs",    "metrics", "mobile",  "network", "parser",  "payments", "proxy", "queue",
    "release", "render",  "report",  "search",  "server",  "session", "shell", "storage",
    "stream",  "sync",    "test",    "tools",   "ui",      "users",  "worker", "web"};
constexpr std::array<std::string_view, 10> EXTENSIONS = {"cpp", "h",  "py",   "go",  "rs",
                                                         "ts",  "md", "yaml", "json", "sh"};
constexpr std::array<std::string_view, 8> HOSTS = {
    "build01", "db-primary", "bastion", "staging-web", "prod-api-3", "gpu-box", "nas", "pi"};
constexpr std::array<std::string_view, 6> NAMESPACES = {"default", "staging", "production",
                                                        "monitoring", "kube-system", "dev"};
constexpr std::array<std::string_view, 12> PACKAGES = {
    "ripgrep", "jq",     "htop",  "requests", "numpy", "express",
    "lodash",  "serde",  "tokio", "pytest",   "black", "typescript"};

// Command families, most frequent first; their weights fall off as rank^-0.7 (Zipf-like).
constexpr std::size_t TEMPLATE_COUNT = 36;

constexpr std::size_t MAX_RECENT = 4096;

}  // namespace

// One splitmix64 step advances the state by a fixed odd increment, then mixes it with two
// xor-shift-multiply rounds and a final xor-shift.
std::uint64_t BenchRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

HistoryGenerator::HistoryGenerator(std::uint64_t seed) : rng_(seed) {
  double total = 0;
  // Rank 1 weighs 1, rank 2 about 0.62 and rank 36 about 0.08. Dividing by the total turns the
  // running sums into a cumulative table ending at 1.
  for (std::size_t rank = 1; rank <= TEMPLATE_COUNT; ++rank) {
    total += 1.0 / std::pow(static_cast<double>(rank), 0.7);
    template_cdf_.push_back(total);
  }
  for (double& c : template_cdf_) c /= total;
}

std::size_t HistoryGenerator::zipf_template() {
  // The top 53 bits divided by 2^53 give a double that can never round up to 1.
  const double u = static_cast<double>(rng_.next() >> 11) / 9007199254740992.0;  // [0, 1)
  for (std::size_t i = 0; i < template_cdf_.size(); ++i) {
    if (u < template_cdf_[i]) return i;
  }
  // This is reached only if rounding leaves the last sum below u.
  return template_cdf_.size() - 1;
}

std::string HistoryGenerator::pick_word() { return std::string(WORDS[rng_.below(WORDS.size())]); }

std::string HistoryGenerator::pick_path() {
  // A third of paths start at ~/src/. Then come one to three word directories and a file like
  // api_17.py, for example src/core/logs/api_17.py.
  std::string path = rng_.below(3) == 0 ? "~/src/" : "src/";
  const std::uint64_t depth = 1 + rng_.below(3);
  for (std::uint64_t i = 0; i < depth; ++i) path += pick_word() + "/";
  path += pick_word() + "_" + std::to_string(rng_.below(200)) + "." +
          std::string(EXTENSIONS[rng_.below(EXTENSIONS.size())]);
  return path;
}

std::string HistoryGenerator::fresh_command() {
  const auto n = [this](std::uint64_t bound) { return std::to_string(rng_.below(bound)); };
  const auto host = [this] { return std::string(HOSTS[rng_.below(HOSTS.size())]); };
  const auto ns = [this] { return std::string(NAMESPACES[rng_.below(NAMESPACES.size())]); };
  const auto pkg = [this] { return std::string(PACKAGES[rng_.below(PACKAGES.size())]); };
  const auto branch = [&] { return pick_word() + "/" + pick_word() + "-" + n(5000); };
  // Case numbers are the ranks of the weight table. Cases 0 to 34 here, plus the default for rank
  // 35, make TEMPLATE_COUNT's 36 families.
  switch (zipf_template()) {
    case 0: return "git diff " + pick_path();
    // Cutting the path to its first 12 to 21 characters often ends it mid-word.
    case 1: return "ls -la " + pick_path().substr(0, 12 + rng_.below(10));
    case 2: return "cd ~/src/" + pick_word() + "-" + n(40);
    case 3: return "git status";
    case 4: return "git commit -m \"" + pick_word() + ": " + pick_word() + " " + pick_word() +
                   " #" + n(9000) + "\"";
    case 5: return "vim " + pick_path();
    case 6: return "git checkout " + branch();
    case 7: return "make -j" + n(17) + " " + pick_word();
    case 8: return "kubectl get pods -n " + ns();
    case 9: return "docker ps -a";
    case 10: return "grep -rn \"" + pick_word() + "_" + n(100) + "\" " + pick_path();
    case 11: return "git push origin " + branch();
    case 12: return "kubectl logs " + pick_word() + "-" + n(100000) + " -n " + ns() +
                    " --tail=" + n(1000);
    case 13: return "docker run --rm -it " + pick_word() + ":" + n(30) + "." + n(10) +
                    " /bin/sh";
    case 14: return "ssh " + pick_word() + "@" + host() + " -p " + n(65535);
    case 15: return "git log --oneline -n " + n(100);
    case 16: return "cat " + pick_path() + " | grep -v '^#' | sort | uniq -c | sort -rn | head -" +
                    n(50);
    case 17: return "nvim " + pick_path();
    case 18: return "sudo apt-get install -y " + pkg();
    case 19: return "pip install " + pkg() + "==" + n(5) + "." + n(30) + "." + n(10);
    case 20: return "npm install " + pkg() + "@" + n(20) + "." + n(10);
    case 21: return "kubectl describe pod " + pick_word() + "-" + n(100000) + " -n " + ns();
    case 22: return "docker logs -f --since " + n(60) + "m " + pick_word() + "_" + n(20);
    case 23: return "find " + pick_path().substr(0, 10) + " -name '*." +
                    std::string(EXTENSIONS[rng_.below(EXTENSIONS.size())]) + "' -mtime -" + n(30) +
                    " | xargs grep -l " + pick_word();
    case 24: return "curl -s https://" + host() + ".example.com/api/v" + n(4) + "/" + pick_word() +
                    "?id=" + n(1000000) + " | jq ." + pick_word();
    case 25: return "scp " + pick_path() + " " + host() + ":/tmp/" + n(10000);
    case 26: return "python3 scripts/" + pick_word() + ".py --input data/" + pick_word() + "_" +
                    n(365) + ".csv --verbose";
    case 27: return "cargo build --release -p " + pick_word();
    case 28: return "tail -f /var/log/" + pick_word() + ".log";
    case 29: return "code ~/src/" + pick_word();
    case 30: return "ps aux | grep " + pick_word() + " | awk '{print $2}' | xargs kill -" + n(16);
    case 31: return "tar xzf " + pick_word() + "-" + n(10) + "." + n(20) + ".tar.gz -C /opt";
    case 32: return "history | grep " + pick_word();
    case 33: return "rm -rf build/" + pick_word() + " && cmake -B build -G Ninja && ninja -C build";
    case 34: return "export PATH=$HOME/.local/" + pick_word() + "/bin:$PATH";
    default: return "htop";
  }
}

std::string HistoryGenerator::next_command() {
  // Each call moves time forward by 1 to 120 seconds, so timestamps strictly rise, repeats
  // included.
  ts_ += 1 + static_cast<std::int64_t>(rng_.below(120));
  std::string cmd;
  // A third of all lines repeat an earlier line exactly; the low ranks of the pool are hit
  // far more often than the high ones (a skewed pick of a skewed pick).
  if (!recent_.empty() && rng_.below(3) == 0) {
    // limit is uniform in 1..size and the index is uniform below it, which favours low slots. With
    // 4096 entries, index 0 comes up about 0.22% of the time, and index 4095 about once in 16.8
    // million draws.
    const std::uint64_t limit = 1 + rng_.below(recent_.size());
    cmd = recent_[rng_.below(limit)];
  } else {
    cmd = fresh_command();
    // The pool fills with the first 4096 fresh lines. After that, one fresh line in eight
    // overwrites a random slot.
    if (recent_.size() < MAX_RECENT) {
      recent_.push_back(cmd);
    } else if (rng_.below(8) == 0) {
      recent_[rng_.below(MAX_RECENT)] = cmd;
    }
  }
  return cmd;
}

std::string format_entry(HistoryFormat format, std::int64_t ts, const std::string& cmd) {
  switch (format) {
    // In the Bash form, a #<seconds> line precedes the command.
    case HistoryFormat::Bash: return "#" + std::to_string(ts) + "\n" + cmd + "\n";
    // This is Zsh's extended form, with a duration of 0 after the second colon.
    case HistoryFormat::Zsh: return ": " + std::to_string(ts) + ":0;" + cmd + "\n";
    case HistoryFormat::Fish: {
      std::string escaped;
      // Only backslashes are doubled before the command is placed after "- cmd: ".
      for (char c : cmd) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      return "- cmd: " + escaped + "\n  when: " + std::to_string(ts) + "\n";
    }
    // The PowerShell form is the bare command with a CRLF ending and no timestamp.
    case HistoryFormat::PowerShell: return cmd + "\r\n";
    case HistoryFormat::Plain: break;
  }
  // Plain and any other unhandled value give the command and a line feed, without a timestamp.
  return cmd + "\n";
}

}  // namespace quendrel::bench
