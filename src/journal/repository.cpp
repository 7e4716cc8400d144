/*
 * Finds the repository of a directory key by walking parent keys upward and asking a GitProbe
 * whether each directory holds a ".git" entry. repository_of does the walk and caches the answer
 * for every directory it passed. repository_at turns a ".git" folder or file into a repository
 * key, following "gitdir" and then "commondir". key_of resolves paths read from those files
 * against the directory that named them. file_system_probe supplies a probe backed by the disk.
 */
#include "journal/repository.h"

#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace quendrel {
namespace {

// The largest file in bytes that read_text returns; anything larger gives nothing.
constexpr std::int64_t GIT_FILE_LIMIT = 4096;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Also drops a trailing CR LF, as in "gitdir: ../r/.git/worktrees/w2\r\n".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// A path counts as absolute with a leading slash or backslash, or a colon second, as in "c:".
bool is_absolute(std::string_view path) {
  return (!path.empty() && (path.front() == '/' || path.front() == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

std::string last_segment(const std::string& key) {
  // Splits on the key's own separator: "c:\\work\\main\\.git" gives ".git".
  const std::size_t at = key.find_last_of(path_style(key, PathStyle::Posix) == PathStyle::Windows ? '\\' : '/');
  return at == std::string::npos ? key : key.substr(at + 1);
}

}  // namespace

GitProbe file_system_probe() {
  GitProbe probe;
  probe.entry = [](const std::string& path) {
    const platform::PathResult<platform::PathStatus> status = platform::path_status(path);
    // A path whose status cannot be read counts as having no entry.
    if (!status.ok() || status.value != platform::PathStatus::Exists) return GitProbe::Entry::None;
    // Anything that exists and is not a regular file counts as a directory.
    return platform::is_regular_file(path).value ? GitProbe::Entry::File : GitProbe::Entry::Directory;
  };
  probe.read_text = [](const std::string& path) -> std::optional<std::string> {
    platform::SharedReadFile file;
    if (!file.open(path) || file.size() > GIT_FILE_LIMIT) return std::nullopt;
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    std::int64_t got = 0;
    // read_at may return fewer bytes than asked, so reading continues. Zero or a negative count
    // gives nothing rather than partial text.
    while (got < file.size()) {
      const std::int64_t n = file.read_at(text.data() + got, file.size() - got, got);
      if (n <= 0) return std::nullopt;
      got += n;
    }
    return text;
  };
  return probe;
}

RepositoryFinder::RepositoryFinder(GitProbe probe, PathStyle native) : probe_(std::move(probe)), native_(native) {}

std::string RepositoryFinder::repository_of(const std::string& dir_key) {
  if (dir_key.empty() || !is_absolute(dir_key)) return {};
  const PathStyle style = path_style(dir_key, PathStyle::Posix);
  // Keys of another style, and UNC keys starting with "\\\\", return before any probe call, so an
  // unanswering share is never touched.
  if (style != native_ || (style == PathStyle::Windows && dir_key.rfind("\\\\", 0) == 0)) return {};

  // Every directory passed on the way up belongs to what is found above it.
  std::vector<std::string> passed;
  std::string found;
  // The walk ends when parent_directory_key yields an empty key. For "/x/y" it probes y, x and
  // "/".
  for (std::string dir = dir_key; !dir.empty(); dir = parent_directory_key(dir)) {
    // A hit reuses an earlier answer, including "" for directories known to be in no repository.
    if (const auto cached = cache_.find(dir); cached != cache_.end()) {
      found = cached->second;
      break;
    }
    passed.push_back(dir);
    const GitProbe::Entry git = probe_.entry(child_directory_key(dir, ".git"));
    if (git != GitProbe::Entry::None) {
      found = repository_at(dir, git);
      break;
    }
  }
  // After "/r/a/b/c", the keys c, b, a and "/r" all map to "/r". A later "/r/a/d" then probes only
  // d.
  for (const std::string& dir : passed) cache_.emplace(dir, found);
  return found;
}

std::string RepositoryFinder::repository_at(const std::string& dir_key, GitProbe::Entry git) {
  if (git == GitProbe::Entry::Directory) return dir_key;
  // A ".git" file: "gitdir: PATH", relative to the directory that holds it.
  const std::optional<std::string> text = probe_.read_text(child_directory_key(dir_key, ".git"));
  // An unreadable ".git" file, or one without "gitdir:", still makes its directory the repository.
  if (!text) return dir_key;
  const std::string_view line = trimmed(first_line(*text));
  constexpr std::string_view GITDIR = "gitdir:";
  if (line.substr(0, GITDIR.size()) != GITDIR) return dir_key;
  // For "/w2" holding "gitdir: ../r/.git/worktrees/w2", the relative path is joined to "/w2" and
  // resolved to "/r/.git/worktrees/w2".
  const std::string git_dir = key_of(dir_key, std::string(trimmed(line.substr(GITDIR.size()))));
  // A linked worktree's git folder names the main repository's through "commondir".
  const std::optional<std::string> common = probe_.read_text(child_directory_key(git_dir, "commondir"));
  if (!common) return dir_key;  // a submodule or a separate git folder: a repository of its own
  const std::string common_dir = key_of(git_dir, std::string(trimmed(first_line(*common))));
  // The main worktree holds its git folder as ".git"; a bare repository is its own folder.
  if (last_segment(common_dir) == ".git") return parent_directory_key(common_dir);
  return common_dir;
}

std::string RepositoryFinder::key_of(const std::string& base_key, std::string path) const {
  // Absolute paths stand alone; relative ones are joined to the directory key that named them.
  if (!is_absolute(path)) path = child_directory_key(base_key, path);
  return directory_key(path, native_);
}

}  // namespace quendrel
