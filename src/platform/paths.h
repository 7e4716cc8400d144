// Path syntax and file-system status, by the rules of the platform: on Windows both "\" and
// "/" separate, paths may start with a root name (drive, UNC, device prefix), and every call
// converts the narrow path to its wide form strictly in the file-system code page; on POSIX
// "/" is the only separator and paths are bytes.
// All functions are thread-safe.
#pragma once

#include <string>

namespace quendrel::platform {

// The separator used when joining ("\" on Windows, "/" on POSIX).
extern const char PATH_SEPARATOR;

// Full path of the running executable, or empty when the system cannot give it (on Windows
// also when it does not fit the 260-character buffer).
std::string executable_path();

// `dir` joined with `name`: one separator between them unless `dir` is empty or already ends
// in one (or, on Windows, is a bare drive such as "C:"). An absolute `name` replaces `dir`;
// on Windows a `name` starting with a separator keeps only the root name of `dir`.
std::string join_path(const std::string& dir, const std::string& name);

// The path without its last component and the separators before it; the root stays
// ("C:\x" -> "C:\", "/x" -> "/"); a bare file name gives the empty string.
std::string parent_path(const std::string& path);

enum class PathStatus { Exists, Missing, Error };

// Whether anything exists at `path` (a directory counts; symbolic links are followed).
// Missing covers the "not found" family of errors; Error is any other failure of the query.
PathStatus path_status(const std::string& path);

// True when `path` exists and is a regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

// Creates `dir` and every missing ancestor, outermost first. Existing directories are fine;
// a failure at one level does not stop the attempts below it. Nothing is reported.
void create_directories(const std::string& dir);

// Creates the directories that would hold the file `path` (see create_directories); nothing
// for a bare file name.
inline void create_parent_directories(const std::string& path) {
  const std::string parent = parent_path(path);
  if (!parent.empty()) create_directories(parent);
}

#ifdef _WIN32
// Strict conversions between a narrow path in the file-system code page and its wide form
// (no best-fit characters, no replacement). A path that cannot be converted ends the process
// with a message and exit status 1: the program cannot name that file correctly.
std::wstring to_wide_path(const std::string& narrow);
std::string to_narrow_path(const std::wstring& wide);
#endif

}  // namespace quendrel::platform
