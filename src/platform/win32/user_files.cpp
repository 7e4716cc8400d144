#include "platform/user_files.h"

#include <windows.h>

#include <string>

namespace quendrel::platform {

const UserDataConvention USER_DATA_CONVENTION = UserDataConvention::LocalAppData;

namespace {

// A strict conversion that fails quietly: a history line that cannot be written is not worth
// ending the host over (to_wide_path would end the process).
bool to_wide_quietly(const std::string& narrow, std::wstring& wide) {
  const UINT cp = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = static_cast<int>(narrow.size());
  int count = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (count <= 0) return false;
  wide.assign(static_cast<size_t>(count), L'\0');
  return ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, wide.data(), count) == count;
}

}  // namespace

bool append_to_file(const std::string& path, const std::string& bytes) {
  std::wstring wide;
  if (path.empty() || !to_wide_quietly(path, wide)) return false;
  // FILE_APPEND_DATA alone makes every write land at the current end of file, so concurrent
  // appenders never overwrite each other; full sharing keeps readers and writers welcome.
  HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              /*lpOverlapped=*/nullptr);
  ::CloseHandle(file);
  return ok && written == bytes.size();
}

NewFileResult write_new_file(const std::string& path, const std::string& bytes) {
  std::wstring wide;
  if (path.empty() || !to_wide_quietly(path, wide)) return NewFileResult::Failed;
  // CREATE_NEW fails with ERROR_FILE_EXISTS when anything is there: no overwrite, no race.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, /*dwShareMode=*/0,
                              /*lpSecurityAttributes=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::AlreadyExists
                                                                      : NewFileResult::Failed;
  }
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              /*lpOverlapped=*/nullptr);
  ::CloseHandle(file);
  if (ok && written == bytes.size()) return NewFileResult::Written;
  ::DeleteFileW(wide.c_str());
  return NewFileResult::Failed;
}

}  // namespace quendrel::platform
