/*
 * Event wraps one unnamed auto-reset Win32 event. create closes any earlier handle before making a
 * new one. Until create succeeds, set and reset do nothing and wait returns false. native hands
 * the handle out as an integer.
 */
#include "platform/event.h"

#include <windows.h>

#include "platform/win32/handle.h"

namespace quendrel::platform {

bool Event::create() {
  close();
  wait_end_ = adopt_handle(::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE,
                                          /*bInitialState=*/FALSE, /*lpName=*/nullptr));
  return wait_end_.valid();
}

void Event::close() { wait_end_.reset(); }

void Event::set() {
  if (wait_end_.valid()) ::SetEvent(wait_end_.get());
}

void Event::reset() {
  if (wait_end_.valid()) ::ResetEvent(wait_end_.get());
}

bool Event::wait(int timeout_ms) {
  if (!wait_end_.valid()) return false;
  // A negative timeout, such as -1, waits forever; 250 waits at most 250 ms.
  const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  // Auto-reset: a successful wait consumes the signal.
  return ::WaitForSingleObject(wait_end_.get(), limit) == WAIT_OBJECT_0;
}

std::intptr_t Event::native() const { return reinterpret_cast<std::intptr_t>(wait_end_.get()); }

}  // namespace quendrel::platform
