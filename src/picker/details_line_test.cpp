/*
 * Checks the details-line texts at the edges where units and days change, then the parts a row
 * yields with a full, a sparse or no context.
 */
#include "picker/details_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

TEST(DetailsLine, TimesAgoDatesAndDurations) {
  // Pairs around each unit switch: 4999 and 5000 ms, 59999 and 60000, 47 and 48 hours.
  const std::pair<std::int64_t, const char*> ago[] = {
      {-5000, "just now"},      {0, "just now"},          {4999, "just now"},
      {5000, "5 s ago"},        {59999, "59 s ago"},      {60000, "1 min ago"},
      {3599999, "59 min ago"},  {3600000, "1 h ago"},     {47 * 3600000LL, "47 h ago"},
      {48 * 3600000LL, "2 days ago"}, {400 * 86400000LL, "400 days ago"},
  };
  for (const auto& [ms, text] : ago) EXPECT_EQ(time_ago(ms), text) << ms;

  struct Date {
    std::int64_t seconds;
    std::int64_t offset;
    const char* text;
  };
  // Offsets that move the date across midnight either way, a leap day, a time before 1970 and a
  // half-hour zone.
  const Date dates[] = {
      {0, 0, "1970-01-01 00:00"},
      {1700000000, 0, "2023-11-14 22:13"},
      {1700000000, 3600, "2023-11-14 23:13"},
      {1700000000, 7200, "2023-11-15 00:13"},     // a day later in the local zone
      {1700000000, -23 * 3600, "2023-11-13 23:13"},
      {951782400, 0, "2000-02-29 00:00"},         // a leap day
      {-1, 0, "1969-12-31 23:59"},
      {4102444800, 19800, "2100-01-01 05:30"},    // half-hour zones
  };
  for (const Date& d : dates) EXPECT_EQ(date_time(d.seconds, d.offset), d.text) << d.seconds << " " << d.offset;

  // Tenths are truncated, minutes are padded only after hours, and negative durations show as 0
  // ms.
  const std::pair<std::int64_t, const char*> durations[] = {
      {-3, "0 ms"},           {0, "0 ms"},           {999, "999 ms"},       {1000, "1.0 s"},
      {2349, "2.3 s"},        {59999, "59.9 s"},     {60000, "1 min 0 s"},  {250000, "4 min 10 s"},
      {3599999, "59 min 59 s"}, {3600000, "1 h 00 min"}, {7500000, "2 h 05 min"},
  };
  for (const auto& [ms, text] : durations) EXPECT_EQ(duration_text(ms), text) << ms;
}

// The parts in their order, each only when known; a row without a context tells its time
// from its timestamp, if it has one.
TEST(DetailsLine, PartsInOrderOnlyWhenKnown) {
  const std::int64_t now = 1700000000000;
  const DetailsClock clock{now, nullptr};
  CommandDetails full;
  full.start_ms = now - 300000;
  full.duration_ms = 2300;
  full.exit_status = 1;
  full.host = "laptop";
  full.cwd = "/home/u/app";
  // A start 300000 ms before now is "5 min ago" and 22:13 minus five minutes; the row's timestamp
  // of 0 plays no part since the context's start wins.
  EXPECT_EQ(details_parts({1, 0, "bash", "make"}, &full, clock),
            (std::vector<std::string>{"5 min ago, 2023-11-14 22:08", "/home/u/app", "2.3 s", "exit 1", "laptop", "bash"}));

  CommandDetails sparse;
  sparse.exit_status = 0;
  // The context has no start, so the row's timestamp is used: 1000 s before now, "16 min ago", at
  // 21:56.
  EXPECT_EQ(details_parts({1, 1699999000, "zsh", "ls"}, &sparse, clock),
            (std::vector<std::string>{"16 min ago, 2023-11-14 21:56", "exit 0", "zsh"}));
  // 86400 s back is still below 48 h, so it reads in hours.
  EXPECT_EQ(details_parts({1, 1699913600, "bash", "ls"}, nullptr, clock),
            (std::vector<std::string>{"24 h ago, 2023-11-13 22:13", "bash"}));
  // No timestamp, no source and no context leave nothing.
  EXPECT_EQ(details_parts({1, 0, "", "ls"}, nullptr, clock), std::vector<std::string>{});

  // The local time of the start, in the zone's offset then.
  const DetailsClock plus_two{now, [](std::int64_t) -> std::int64_t { return 7200; }};
  EXPECT_EQ(details_parts({1, 0, "bash", "make"}, &full, plus_two)[0], "5 min ago, 2023-11-15 00:08");
}

}  // namespace
}  // namespace quendrel
