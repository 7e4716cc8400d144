/*
 * Exercises Event through its public calls: a wait consumes one signal, repeated sets collapse
 * into one, reset clears a pending signal, a set from another thread wakes an unlimited wait, and
 * a timed wait gives up. It also checks that a closed, never-created or moved-from event ignores
 * set and wait, and that the signal travels with a move.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace quendrel::platform {
namespace {

TEST(EventTest, StartsUnsignalledAndEachSetWakesOneWait) {
  Event event;
  ASSERT_TRUE(event.create());
  EXPECT_TRUE(event.valid());
  EXPECT_FALSE(event.wait(0));

  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0)) << "a wait must consume the signal (auto-reset)";

  // Several sets before a wait are one signal, not a count.
  event.set();
  event.set();
  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, ResetClearsAPendingSignal) {
  Event event;
  ASSERT_TRUE(event.create());
  event.set();
  event.set();
  event.reset();
  EXPECT_FALSE(event.wait(0));
  event.reset();  // resetting an unsignalled event is harmless
  event.set();
  EXPECT_TRUE(event.wait(0));
}

TEST(EventTest, SetFromAnotherThreadWakesAnUnlimitedWait) {
  Event event;
  ASSERT_TRUE(event.create());
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.set();
  });
  // A timeout of -1 has no limit, so this returns only once the other thread's set lands about 30
  // ms later; the join follows so the thread ends before event is destroyed.
  EXPECT_TRUE(event.wait(-1));
  setter.join();
}

TEST(EventTest, TimedWaitGivesUpWithoutSignal) {
  Event event;
  ASSERT_TRUE(event.create());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.wait(50));
  // The bound is 40 ms rather than the full 50, so a wait that returns slightly early still
  // passes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(EventTest, ClosedOrNeverCreatedEventIsInertAndCanBeRecreated) {
  Event never;
  EXPECT_FALSE(never.valid());
  never.set();
  never.reset();
  EXPECT_FALSE(never.wait(0));
  never.close();

  Event event;
  ASSERT_TRUE(event.create());
  event.set();
  // Creating again replaces the event: the old signal does not carry over.
  ASSERT_TRUE(event.create());
  EXPECT_FALSE(event.wait(0));
  event.close();
  EXPECT_FALSE(event.valid());
  event.set();
  EXPECT_FALSE(event.wait(0));
  event.close();
}

TEST(EventTest, MovedEventKeepsItsSignalAndTheSourceIsInert) {
  Event first;
  ASSERT_TRUE(first.create());
  first.set();
  // The pending signal goes with the moved handles; the source is left invalid, so its set and
  // wait do nothing.
  Event second(std::move(first));
  EXPECT_FALSE(first.valid());
  first.set();
  EXPECT_FALSE(first.wait(0));
  EXPECT_TRUE(second.wait(0)) << "the signal moves with the event";

  Event third;
  ASSERT_TRUE(third.create());
  // third gives up its own event for second's, whose signal was already consumed above, so one
  // fresh set gives exactly one successful wait.
  third = std::move(second);
  third.set();
  EXPECT_TRUE(third.wait(0));
  EXPECT_FALSE(third.wait(0));
}

}  // namespace
}  // namespace quendrel::platform
