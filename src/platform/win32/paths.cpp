#include "platform/paths.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/win32/private_security.h"
#include "platform/win32/wide_text.h"

namespace quendrel::platform {

const char PATH_SEPARATOR = '\\';

namespace {

PathResult<std::string> narrow_result(const std::wstring& wide_path) {
  PathResult<std::string> result;
  to_narrow_path(wide_path, result.value, &result.error);
  return result;
}

}  // namespace

bool to_wide_path(const std::string& narrow, std::wstring& out, std::string* error) {
  if (to_wide(narrow, out)) return true;
  if (error != nullptr) *error = "quendrel: a path is not valid UTF-8";
  return false;
}

bool to_narrow_path(const std::wstring& wide_path, std::string& out, std::string* error) {
  if (to_utf8(wide_path, out)) return true;
  // Windows allows a lone UTF-16 surrogate in a file name; UTF-8 has no form for it.
  if (error != nullptr) *error = "quendrel: a path cannot be converted to UTF-8";
  return false;
}

std::string executable_path() {
  // Long paths may exceed MAX_PATH: grow until the whole path fits (the largest is 32767).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = ::GetModuleFileNameW(/*hModule=*/nullptr, buffer.data(), size);
    if (n == 0) return {};
    // A full buffer means the path was cut.
    if (n < size) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::string path;
  return to_narrow_path(buffer, path) ? path : std::string();
}

PathResult<std::string> join_path(const std::string& dir, const std::string& name) {
  std::wstring wide_dir;
  std::wstring wide_name;
  std::string error;
  if (!to_wide_path(dir, wide_dir, &error) || !to_wide_path(name, wide_name, &error)) return {{}, error};
  std::filesystem::path joined(wide_dir);
  joined /= std::filesystem::path(wide_name);
  return narrow_result(joined.native());
}

PathResult<std::string> parent_path(const std::string& path) {
  std::wstring wide_path;
  std::string error;
  if (!to_wide_path(path, wide_path, &error)) return {{}, error};
  return narrow_result(std::filesystem::path(wide_path).parent_path().native());
}

PathResult<PathStatus> path_status(const std::string& path) {
  std::wstring wide_path;
  std::string error;
  if (!to_wide_path(path, wide_path, &error)) return {PathStatus::Error, error};
  // Opening with no access rights follows symbolic links and works for directories too.
  HANDLE h = ::CreateFileW(wide_path.c_str(), /*dwDesiredAccess=*/0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, /*hTemplateFile=*/nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return {PathStatus::Exists};
  }
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return {PathStatus::Missing};
    case ERROR_SHARING_VIOLATION:  // held open exclusively, so it is there
      return {PathStatus::Exists};
    default:
      return {PathStatus::Error};
  }
}

PathResult<bool> is_regular_file(const std::string& path) {
  std::wstring wide_path;
  std::string error;
  if (!to_wide_path(path, wide_path, &error)) return {false, error};
  struct _stat64 st;
  return {::_wstat64(wide_path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG};
}

PathResult<void> create_directories(const std::string& dir) {
  std::wstring wide_dir;
  std::string error;
  if (!to_wide_path(dir, wide_dir, &error)) return {error};
  if (wide_dir.empty()) return {};
  PrivateSecurity security(/*for_folder=*/true);
  if (security.attributes() == nullptr) return {};
  const std::filesystem::path target(wide_dir);
  std::filesystem::path current = target.root_path();
  for (const auto& part : target.relative_path()) {
    if (part.empty()) continue;
    current /= part;
    // An existing folder fails with ERROR_ALREADY_EXISTS and keeps its rights.
    ::CreateDirectoryW(current.c_str(), security.attributes());
  }
  return {};
}

}  // namespace quendrel::platform
