#include "platform/unique_handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/files.h"
#include "platform/library.h"

namespace quendrel::platform {
namespace {

// Records every close, so each case can say exactly which values were closed and when.
std::vector<int> g_closed;

struct RecordingTraits {
  using value_type = int;
  static constexpr int null() noexcept { return -1; }
  static void close(int value) noexcept { g_closed.push_back(value); }
};
using Owner = UniqueHandle<RecordingTraits>;

struct Case {
  const char* name;
  void (*run)();
  std::vector<int> closed_by_run;  // closes during run(), the scope's end included
};

const Case CASES[] = {
    {"destruction closes once", [] { Owner a(3); }, {3}},
    {"an empty owner closes nothing", [] { Owner a; Owner b(RecordingTraits::null()); }, {}},
    {"reset closes the old value and takes the new one",
     [] {
       Owner a(3);
       a.reset(4);
       EXPECT_EQ(a.get(), 4);
       a.reset();
       EXPECT_FALSE(a.valid());
     },
     {3, 4}},
    {"release hands the value back unclosed",
     [] {
       Owner a(3);
       EXPECT_EQ(a.release(), 3);
       EXPECT_FALSE(a);
     },
     {}},
    {"move construction transfers without closing",
     [] {
       Owner a(3);
       Owner b(std::move(a));
       EXPECT_FALSE(a.valid());
       EXPECT_EQ(b.get(), 3);
       EXPECT_TRUE(g_closed.empty());
     },
     {3}},
    {"move assignment closes the target's value first",
     [] {
       Owner a(3);
       Owner b(4);
       b = std::move(a);
       EXPECT_EQ(g_closed, std::vector<int>{4});
       EXPECT_EQ(b.get(), 3);
       EXPECT_FALSE(a.valid());
     },
     {4, 3}},
    {"self move assignment keeps the value",
     [] {
       Owner a(3);
       Owner& same = a;
       a = std::move(same);
       EXPECT_EQ(a.get(), 3);
       EXPECT_TRUE(g_closed.empty());
     },
     {3}},
    {"0 is a value like any other where null is -1", [] { Owner a(0); }, {0}},
};

// The classes that hold owners are move-only through them, without code of their own.
template <typename T>
constexpr bool MOVE_ONLY = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                           std::is_nothrow_move_constructible_v<T> &&
                           std::is_nothrow_move_assignable_v<T>;
static_assert(MOVE_ONLY<Owner>);
static_assert(MOVE_ONLY<Event>);
static_assert(MOVE_ONLY<SharedReadFile>);
static_assert(MOVE_ONLY<SharedLibrary>);

TEST(UniqueHandle, EveryValueIsClosedExactlyOnce) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    g_closed.clear();
    c.run();
    EXPECT_EQ(g_closed, c.closed_by_run);
  }
}

}  // namespace
}  // namespace quendrel::platform
