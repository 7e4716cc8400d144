// Test entry for the Windows build: runs the tests, flushes, and ends the process at once.
// Under Wine a test process that has finished every test (threads joined, handles closed) has
// been seen to hang in its exit processing, so the exit skips it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
