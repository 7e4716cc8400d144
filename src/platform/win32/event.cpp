#include "platform/event.h"

#include <windows.h>

namespace quendrel::platform {

Event::~Event() { close(); }

bool Event::create() {
  close();
  handle_ = ::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE,
                           /*bInitialState=*/FALSE, /*lpName=*/nullptr);
  return handle_ != nullptr;
}

void Event::close() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
}

bool Event::valid() const { return handle_ != nullptr; }

void Event::set() {
  if (handle_ != nullptr) ::SetEvent(static_cast<HANDLE>(handle_));
}

void Event::reset() {
  if (handle_ != nullptr) ::ResetEvent(static_cast<HANDLE>(handle_));
}

bool Event::wait(int timeout_ms) {
  if (handle_ == nullptr) return false;
  const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  // Auto-reset: a successful wait consumes the signal.
  return ::WaitForSingleObject(static_cast<HANDLE>(handle_), limit) == WAIT_OBJECT_0;
}

std::intptr_t Event::native() const { return reinterpret_cast<std::intptr_t>(handle_); }

}  // namespace quendrel::platform
