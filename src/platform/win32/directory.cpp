#include "platform/directory.h"

#include <windows.h>

#include <memory>

#include "platform/paths.h"

namespace quendrel::platform {
namespace {

struct FindCloser {
  void operator()(HANDLE find) const { ::FindClose(find); }
};

std::int64_t to_ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

std::int64_t file_time_now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return to_ticks(now);
}

ListStatus list_directory(const std::string& folder, std::string_view suffix, std::vector<DirectoryFile>& files) {
  files.clear();
  std::wstring wide_folder;
  if (folder.empty() || !to_wide_path(folder, wide_folder)) return ListStatus::Failed;
  std::wstring pattern = wide_folder;
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  // The basic information level skips the 8.3 names, and large fetches ask the file system
  // for many entries at once: both matter for a folder of thousands of journals.
  WIN32_FIND_DATAW data{};
  HANDLE found = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                    /*lpSearchFilter=*/nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (found == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // What stands at the folder's path tells a folder that is not there from one that
    // cannot be read; the search's own error for it differs between systems.
    const DWORD attributes = ::GetFileAttributesW(wide_folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return ListStatus::Missing;
    }
    return error == ERROR_FILE_NOT_FOUND ? ListStatus::Listed : ListStatus::Failed;  // an empty volume root
  }
  const std::unique_ptr<void, FindCloser> owner(found);
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) continue;
    std::string name;
    if (!to_narrow_path(data.cFileName, name)) continue;  // no exact form: it cannot be opened either
    if (name.size() < suffix.size() || std::string_view(name).substr(name.size() - suffix.size()) != suffix) {
      continue;
    }
    const std::int64_t size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    files.push_back({std::move(name), size, to_ticks(data.ftLastWriteTime)});
  } while (::FindNextFileW(found, &data));
  return ::GetLastError() == ERROR_NO_MORE_FILES ? ListStatus::Listed : ListStatus::Failed;
}

}  // namespace quendrel::platform
