#include "platform/paths.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <locale.h>
#include <string>
#include <sys/stat.h>

#include "platform/win32/private_security.h"

namespace quendrel::platform {

const char PATH_SEPARATOR = '\\';

namespace {

// Narrow paths live in the code page the C runtime and the file APIs use for them.
UINT file_system_code_page() {
  if (::___lc_codepage_func() == CP_UTF8) return CP_UTF8;
  return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

bool conversion_failed(const char* what, UINT cp, std::string* error) {
  if (error != nullptr) {
    char line[96];
    std::snprintf(line, sizeof(line), "quendrel: a path cannot be converted %s in code page %u", what, cp);
    *error = line;
  }
  return false;
}

PathResult<std::string> narrow_result(const std::wstring& wide_path) {
  PathResult<std::string> result;
  to_narrow_path(wide_path, result.value, &result.error);
  return result;
}

}  // namespace

bool to_wide_path(const std::string& narrow, std::wstring& out, std::string* error) {
  out.clear();
  if (narrow.empty()) return true;
  const UINT cp = file_system_code_page();
  const int length = static_cast<int>(narrow.size());
  int count = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (count <= 0) return conversion_failed("to UTF-16", cp, error);
  out.assign(static_cast<size_t>(count), L'\0');
  if (::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, out.data(), count) != count)
    return conversion_failed("to UTF-16", cp, error);
  return true;
}

bool to_narrow_path(const std::wstring& wide_path, std::string& out, std::string* error) {
  out.clear();
  if (wide_path.empty()) return true;
  const UINT cp = file_system_code_page();
  const int length = static_cast<int>(wide_path.size());
  // UTF-8 refuses best-fit flags and the used-default query; it has its own strict flag.
  DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used_default_ptr = cp == CP_UTF8 ? nullptr : &used_default;
  int count = ::WideCharToMultiByte(cp, flags, wide_path.data(), length, nullptr, 0, nullptr, used_default_ptr);
  if (count <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    used_default_ptr = nullptr;
    count = ::WideCharToMultiByte(cp, flags, wide_path.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (count <= 0 || used_default) return conversion_failed("from UTF-16", cp, error);
  out.assign(static_cast<size_t>(count), '\0');
  if (::WideCharToMultiByte(cp, flags, wide_path.data(), length, out.data(), count, nullptr,
                            used_default_ptr) != count ||
      used_default)
    return conversion_failed("from UTF-16", cp, error);
  return true;
}

std::string executable_path() {
  char buffer[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(/*hModule=*/nullptr, buffer, MAX_PATH);
  // MAX_PATH back means the path was cut.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(buffer, n);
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
