#include "search/command_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "store/history_store.h"
#include "store/test_db.h"
#include "test_support.h"

namespace quendrel {
namespace {

constexpr std::int64_t TWO_31 = std::int64_t{1} << 31;

struct IdCase {
  const char* name;
  std::vector<std::int64_t> built;       // ids stored before the copy is built
  std::vector<std::int64_t> caught_up;   // ids stored afterwards, read by catch_up
  bool ok;                               // whether every row fits the copy
};

// The copy keeps row ids in 32 bits around the first id it reads (the newest): ids that fit
// must come back exactly, whatever their size or sign, and one that does not must fail the
// copy (so that SQLite answers) instead of coming back as another id.
TEST(CommandSnapshotTest, RowIdsComeBackExactlyOrFailTheCopy) {
  const std::int64_t far = std::int64_t{5} << 40;
  const std::vector<IdCase> cases = {
      {"small", {1, 2, 3, 9}, {10, 11}, true},
      {"large and close", {far, far + 7}, {far + 100}, true},
      {"negative", {-5, -1, 7}, {8}, true},
      {"oldest at the lower limit", {1, TWO_31 + 1}, {}, true},
      {"oldest past the lower limit", {1, TWO_31 + 2}, {}, false},
      {"newest at the upper limit", {far}, {far + TWO_31 - 1}, true},
      {"newest past the upper limit", {far}, {far + TWO_31}, false},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    HistoryStore writer;
    ASSERT_TRUE(writer.open_read_write(dir.file("quendrel.db")));
    ASSERT_TRUE(writer.apply_schema());
    // Two texts, rows alternating between them, so that each chain holds several ids.
    const auto store = [&](const std::vector<std::int64_t>& ids) {
      for (const std::int64_t id : ids) {
        const std::string sql = "INSERT INTO history (id, source, ts, cmd, cmd_hash) VALUES (" +
                                std::to_string(id) + ", 'bash', " + std::to_string(id % 1000) + ", '" +
                                (id % 2 == 0 ? "Make Test" : "ls") + "', " + std::to_string(id) + ")";
        ASSERT_TRUE(testing::exec(writer.connection(), sql));
      }
    };
    store(c.built);
    CommandSnapshot snapshot;
    bool ok = snapshot.build(writer.connection());
    if (ok && !c.caught_up.empty()) {
      store(c.caught_up);
      ok = snapshot.catch_up(writer.connection());
    }
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;

    std::vector<std::int64_t> expected = c.built;
    expected.insert(expected.end(), c.caught_up.begin(), c.caught_up.end());
    std::vector<std::int64_t> got;
    snapshot.for_each_newest([&](std::uint32_t index) {
      const CommandSnapshot::Entry& e = snapshot.entry(index);
      std::vector<std::int64_t> chain;
      snapshot.for_each_row_id(e, [&](std::int64_t id) {
        chain.push_back(id);
        return true;
      });
      EXPECT_TRUE(std::is_sorted(chain.rbegin(), chain.rend())) << "rows of a text run newest first";
      EXPECT_EQ(snapshot.max_id(e), chain.front());
      got.insert(got.end(), chain.begin(), chain.end());
      return true;
    });
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace quendrel
