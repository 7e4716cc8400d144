// quendrel_bench_gen: writes a generated history file.
//   quendrel_bench_gen --format bash|zsh|plain (--count N | --bytes B) [--seed S] --out PATH
// --bytes stops at the first command that takes the file to at least B bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history_generator.h"

namespace {

bool parse_format(std::string_view word, quendrel::HistoryFormat& format) {
  if (word == "bash") format = quendrel::HistoryFormat::Bash;
  else if (word == "zsh") format = quendrel::HistoryFormat::Zsh;
  else if (word == "plain") format = quendrel::HistoryFormat::Plain;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quendrel::HistoryFormat format = quendrel::HistoryFormat::Plain;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seed = 42;
  std::string out;
  // Arguments come in flag-value pairs; an odd trailing word is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    // A --format with an unknown value falls through to the chain below. No other flag matches it,
    // so it is reported as a bad argument.
    if (flag == "--format" && parse_format(value, format)) continue;
    if (flag == "--count") count = std::strtoull(value, nullptr, 10);
    else if (flag == "--bytes") bytes = std::strtoull(value, nullptr, 10);
    else if (flag == "--seed") seed = std::strtoull(value, nullptr, 10);
    else if (flag == "--out") out = value;
    else {
      std::fprintf(stderr, "quendrel_bench_gen: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  // A zero count or byte size counts as not given. When both are given, the count decides when the
  // loop below stops.
  if (out.empty() || (count == 0 && bytes == 0)) {
    std::fprintf(stderr,
                 "usage: quendrel_bench_gen --format bash|zsh|plain (--count N | --bytes B) "
                 "[--seed S] --out PATH\n");
    return 2;
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "quendrel_bench_gen: cannot write %s\n", out.c_str());
    return 1;
  }
  quendrel::bench::HistoryGenerator generator(seed);
  std::uint64_t written = 0;
  std::uint64_t commands = 0;
  std::string block;
  // written counts whole entry bytes, so with --bytes the command that first reaches B is still
  // written in full.
  while (count != 0 ? commands < count : written < bytes) {
    const std::string cmd = generator.next_command();
    const std::string entry = quendrel::bench::format_entry(format, generator.timestamp(), cmd);
    block += entry;
    written += entry.size();
    ++commands;
    // Entries are gathered and written in blocks of at least 1 MiB; what is left goes out after
    // the loop.
    if (block.size() >= (1u << 20)) {
      std::fwrite(block.data(), 1, block.size(), file);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), file);
  // fclose flushes what the stream still buffers, so its failure is reported as exit status 1.
  const bool ok = std::fclose(file) == 0;
  // The summary counts whole commands and the bytes of their entries, line ends included.
  std::printf("%llu commands, %llu bytes\n", static_cast<unsigned long long>(commands),
              static_cast<unsigned long long>(written));
  return ok ? 0 : 1;
}
