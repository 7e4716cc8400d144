/*
 * Checks print_diagnostic and DiagnosticsHold through gtest's capture of standard error: each case
 * runs its steps with capture on and compares what was written with the expected text. A case that
 * must see that nothing has come out yet reads the capture part-way and starts it again, so the
 * final comparison covers only what is written after that point.
 */
#include "store/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quendrel {
namespace {

// Returns everything written to standard error from the last start of capture until steps returns.
std::string printed_by(void (*steps)()) {
  ::testing::internal::CaptureStderr();
  steps();
  return ::testing::internal::GetCapturedStderr();
}

// Lines written while the picker's screen is up would vanish with it: they wait for the end
// of the outermost hold, keep their order, and a failure repeated by pass after pass is
// written once.
TEST(Diagnostics, HeldLinesWaitForTheLastHoldAndComeOnce) {
  struct Case {
    const char* name;
    void (*steps)();
    const char* printed;
  };
  const Case cases[] = {
      {"no hold: at once", [] { print_diagnostic("SQLite error: a"); }, "SQLite error: a\n"},
      {"held, in order, repeats dropped",
       [] {
         {
           const DiagnosticsHold hold;
           print_diagnostic("SQLite error: database or disk is full");
           print_diagnostic("Missing embedded SQL query: x");
           print_diagnostic("SQLite error: database or disk is full");
           // Reading the capture ends it, so the next line starts it again; the hold ends at the
           // closing brace after that, so the kept lines land in the capture that printed_by
           // reads.
           EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
           ::testing::internal::CaptureStderr();
         }
         print_diagnostic("after");
       },
       "SQLite error: database or disk is full\nMissing embedded SQL query: x\nafter\n"},
      {"nested: only the outermost end writes",
       [] {
         const DiagnosticsHold outer;
         {
           const DiagnosticsHold inner;
           print_diagnostic("one");
         }
         print_diagnostic("two");
         // Inner has ended but outer still lives, so "one" is still kept; both lines come out when
         // outer ends at the end of the lambda.
         EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
         ::testing::internal::CaptureStderr();
       },
       "one\ntwo\n"},
      {"another thread's lines are held too",
       [] {
         const DiagnosticsHold hold;
         // Joined before the check, so the other thread's call has finished while the hold still
         // lives.
         std::thread([] { print_diagnostic("from the sync thread"); }).join();
         EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
         ::testing::internal::CaptureStderr();
       },
       "from the sync thread\n"},
      {"a line is dropped only while held: later repeats are written again",
       [] {
         { const DiagnosticsHold hold; print_diagnostic("again"); }
         { const DiagnosticsHold hold; print_diagnostic("again"); }
         // Repeats are dropped only against the kept list, which each hold's end clears, so each
         // hold writes "again" once and this unheld call writes it at once.
         print_diagnostic("again");
       },
       "again\nagain\nagain\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed_by(c.steps), c.printed) << c.name;
  }
}

}  // namespace
}  // namespace quendrel
