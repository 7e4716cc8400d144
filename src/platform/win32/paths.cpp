#include "platform/paths.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>
#include <sys/stat.h>

namespace quendrel::platform {

const char PATH_SEPARATOR = '\\';

namespace {

// Narrow paths live in the code page the C runtime and the file APIs use for them.
UINT file_system_code_page() {
  if (::___lc_codepage_func() == CP_UTF8) return CP_UTF8;
  return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

[[noreturn]] void conversion_failed(const char* what) {
  std::fprintf(stderr, "quendrel: a path cannot be converted %s in code page %u\n", what,
               file_system_code_page());
  std::exit(1);
}

}  // namespace

std::wstring to_wide_path(const std::string& narrow) {
  if (narrow.empty()) return {};
  const UINT cp = file_system_code_page();
  const int length = static_cast<int>(narrow.size());
  int count = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (count <= 0) conversion_failed("to UTF-16");
  std::wstring wide(static_cast<size_t>(count), L'\0');
  if (::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, narrow.data(), length, wide.data(), count) != count)
    conversion_failed("to UTF-16");
  return wide;
}

std::string to_narrow_path(const std::wstring& wide) {
  if (wide.empty()) return {};
  const UINT cp = file_system_code_page();
  const int length = static_cast<int>(wide.size());
  // UTF-8 refuses best-fit flags and the used-default query; it has its own strict flag.
  DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used_default_ptr = cp == CP_UTF8 ? nullptr : &used_default;
  int count = ::WideCharToMultiByte(cp, flags, wide.data(), length, nullptr, 0, nullptr, used_default_ptr);
  if (count <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    used_default_ptr = nullptr;
    count = ::WideCharToMultiByte(cp, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (count <= 0 || used_default) conversion_failed("from UTF-16");
  std::string narrow(static_cast<size_t>(count), '\0');
  if (::WideCharToMultiByte(cp, flags, wide.data(), length, narrow.data(), count, nullptr,
                            used_default_ptr) != count ||
      used_default)
    conversion_failed("from UTF-16");
  return narrow;
}

std::string executable_path() {
  char buffer[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(/*hModule=*/nullptr, buffer, MAX_PATH);
  // MAX_PATH back means the path was cut.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(buffer, n);
}

std::string join_path(const std::string& dir, const std::string& name) {
  std::filesystem::path joined(to_wide_path(dir));
  joined /= std::filesystem::path(to_wide_path(name));
  return to_narrow_path(joined.native());
}

std::string parent_path(const std::string& path) {
  std::filesystem::path p(to_wide_path(path));
  return to_narrow_path(p.parent_path().native());
}

PathStatus path_status(const std::string& path) {
  std::wstring wide = to_wide_path(path);
  // Opening with no access rights follows symbolic links and works for directories too.
  HANDLE h = ::CreateFileW(wide.c_str(), /*dwDesiredAccess=*/0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, /*hTemplateFile=*/nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return PathStatus::Exists;
  }
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return PathStatus::Missing;
    case ERROR_SHARING_VIOLATION:  // held open exclusively, so it is there
      return PathStatus::Exists;
    default:
      return PathStatus::Error;
  }
}

bool is_regular_file(const std::string& path) {
  struct _stat64 st;
  return ::_wstat64(to_wide_path(path).c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

void create_directories(const std::string& dir) {
  if (dir.empty()) return;
  const std::filesystem::path target(to_wide_path(dir));
  std::filesystem::path current = target.root_path();
  for (const auto& part : target.relative_path()) {
    if (part.empty()) continue;
    current /= part;
    ::CreateDirectoryW(current.c_str(), /*lpSecurityAttributes=*/nullptr);
  }
}

}  // namespace quendrel::platform
