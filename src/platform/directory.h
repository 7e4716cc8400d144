// Listing the files of one folder with their sizes and modification times, without opening
// any of them: what lets the journal reader pass over thousands of unchanged files.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel::platform {

struct DirectoryFile {
  std::string name;         // the file's name, without the folder
  std::int64_t size = 0;    // bytes
  std::int64_t mtime = 0;   // last write, in the system's finest unit (ns on POSIX, 100 ns on Windows)

  bool operator==(const DirectoryFile&) const = default;
};

// DirectoryFile::mtime's ticks in one second.
#ifdef _WIN32
inline constexpr std::int64_t FILE_TIME_TICKS_PER_SECOND = 10000000;
#else
inline constexpr std::int64_t FILE_TIME_TICKS_PER_SECOND = 1000000000;
#endif

// The time now, on the clock and in the unit of DirectoryFile::mtime.
std::int64_t file_time_now();

enum class ListStatus { Listed, Missing, Failed };

// The regular files directly in `folder` whose names end in `suffix` (symbolic links
// followed; folders, devices and names without an exact narrow form left out), in no
// particular order, into `files` (cleared first). Missing when the folder does not exist;
// Failed when it cannot be read.
ListStatus list_directory(const std::string& folder, std::string_view suffix, std::vector<DirectoryFile>& files);

}  // namespace quendrel::platform
