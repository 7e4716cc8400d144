/*
 * Lists the regular files in a folder whose names end with a suffix, giving each its size and
 * modification time in nanoseconds, and reads the wall clock in file-time ticks. DirCloser lets a
 * unique_ptr close the folder on every return.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quendrel::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::int64_t file_time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * FILE_TIME_TICKS_PER_SECOND + now.tv_nsec;
}

ListStatus list_directory(const std::string& folder, std::string_view suffix, std::vector<DirectoryFile>& files) {
  files.clear();
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return errno == ENOENT || errno == ENOTDIR ? ListStatus::Missing : ListStatus::Failed;
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    // Cleared so a null readdir tells the end of the listing (errno still 0) from a read error.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0 ? ListStatus::Listed : ListStatus::Failed;
    const std::string_view name(entry->d_name);
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    // Only the names that matter are looked at: a folder of many other files stays cheap.
    struct stat st {};
    // Flag 0 follows links, so a link to a regular file is listed under its own name.
    if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({std::string(name), static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
}

}  // namespace quendrel::platform
