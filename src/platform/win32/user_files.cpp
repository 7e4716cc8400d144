#include "platform/user_files.h"

#include <windows.h>

#include <string>

#include "platform/paths.h"
#include "platform/win32/handle.h"
#include "platform/win32/private_security.h"

namespace quendrel::platform {

const UserDataConvention USER_DATA_CONVENTION = UserDataConvention::LocalAppData;

bool append_to_file(const std::string& path, const std::string& bytes) {
  // A path without an exact wide form fails this append only: a history line that cannot
  // be written is not worth ending the host over.
  std::wstring wide;
  if (path.empty() || !to_wide_path(path, wide)) return false;
  // FILE_APPEND_DATA alone makes every write land at the current end of file, so concurrent
  // appenders never overwrite each other; full sharing keeps readers and writers welcome.
  // A file made here holds typed commands: it gets the private rights (an existing file
  // keeps its own).
  PrivateSecurity security(/*for_folder=*/false);
  if (security.attributes() == nullptr) return false;
  const UniqueWin32Handle file = adopt_handle(
      ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    security.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
  if (!file) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              /*lpOverlapped=*/nullptr);
  return ok && written == bytes.size();
}

NewFileResult write_new_file(const std::string& path, const std::string& bytes) {
  std::wstring wide;
  if (path.empty() || !to_wide_path(path, wide)) return NewFileResult::Failed;
  {
    // CREATE_NEW fails with ERROR_FILE_EXISTS when anything is there: no overwrite, no race.
    const UniqueWin32Handle file = adopt_handle(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, /*dwShareMode=*/0, /*lpSecurityAttributes=*/nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
    if (!file) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::AlreadyExists
                                                                        : NewFileResult::Failed;
    }
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                /*lpOverlapped=*/nullptr);
    if (ok && written == bytes.size()) return NewFileResult::Written;
  }  // closed before the delete
  ::DeleteFileW(wide.c_str());
  return NewFileResult::Failed;
}

}  // namespace quendrel::platform
