#include "history_generator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sync/fake_history_file.h"
#include "sync/history_reader.h"

namespace quendrel::bench {
namespace {

struct Generated {
  std::vector<HistoryRecord> records;
  std::string file;
};

Generated generate(HistoryFormat format, std::uint64_t seed, int count) {
  Generated out;
  HistoryGenerator generator(seed);
  for (int i = 0; i < count; ++i) {
    const std::string cmd = generator.next_command();
    const std::int64_t ts = format == HistoryFormat::Plain ? 0 : generator.timestamp();
    out.records.push_back(make_record(ts, cmd));
    out.file += format_entry(format, generator.timestamp(), cmd);
  }
  return out;
}

// The figures only mean something if the readers see exactly the commands generated: a
// command that broke a format (a stray line end, a "#<digits>" line in bash) would be
// measured as something else.
TEST(HistoryGenerator, EveryFormatReadsBackAsGenerated) {
  for (const HistoryFormat format : {HistoryFormat::Bash, HistoryFormat::Zsh, HistoryFormat::Plain}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Generated generated = generate(format, 42, 5000);
    testing::FakeHistoryFile file(generated.file, nullptr);
    const std::atomic<bool> cancel{false};
    const ReadResult read = read_new_records(file, format, {}, cancel);
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.records.size(), generated.records.size());
    EXPECT_EQ(read.records, generated.records);
  }
}

TEST(HistoryGenerator, SameSeedSameHistoryOtherSeedOtherHistory) {
  const Generated a = generate(HistoryFormat::Bash, 42, 2000);
  EXPECT_EQ(a.file, generate(HistoryFormat::Bash, 42, 2000).file);
  EXPECT_NE(a.file, generate(HistoryFormat::Bash, 43, 2000).file);
}

TEST(HistoryGenerator, TimestampsRiseAndTheMixHasRepeatsAndALongTail) {
  HistoryGenerator generator(42);
  std::int64_t last_ts = 0;
  std::set<std::string> distinct;
  std::size_t repeats = 0;
  const int count = 20000;
  for (int i = 0; i < count; ++i) {
    const std::string cmd = generator.next_command();
    ASSERT_GT(generator.timestamp(), last_ts);
    last_ts = generator.timestamp();
    if (!distinct.insert(cmd).second) ++repeats;
  }
  // Repeats are common but not the whole story: a search must face many unique lines.
  EXPECT_GT(repeats, count / 4);
  EXPECT_LT(repeats, count * 3 / 4);
}

}  // namespace
}  // namespace quendrel::bench
