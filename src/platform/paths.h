// Path syntax and file-system status, by the rules of the platform: on Windows both "\" and
// "/" separate, paths may start with a root name (drive, UNC, device prefix), narrow paths are
// UTF-8 and every call converts them strictly to the wide (UTF-16) form of the system's API,
// whatever the ANSI code page; on POSIX "/" is the only separator and paths are bytes.
// All functions are thread-safe.
#pragma once

#include <string>
#include <utility>

namespace quendrel::platform {

// The separator used when joining ("\" on Windows, "/" on POSIX).
extern const char PATH_SEPARATOR;

// The outcome of a path operation that may convert. POSIX paths are bytes and never fail.
// On Windows a narrow path must be valid UTF-8, and a wide path from the system must have a
// UTF-8 form (a lone surrogate has none); otherwise the program cannot name that file, and
// `error` holds the line it prints before it stops with status 1 (no trailing newline).
template <typename T>
struct PathResult {
  PathResult() = default;
  PathResult(T v) : value(std::move(v)) {}  // success
  PathResult(T v, std::string message) : value(std::move(v)), error(std::move(message)) {}

  bool ok() const { return error.empty(); }

  T value{};
  std::string error;  // empty on success
};

// The same for an operation without a value: {} is success, {message} a failure.
template <>
struct PathResult<void> {
  PathResult() = default;
  PathResult(std::string message) : error(std::move(message)) {}

  bool ok() const { return error.empty(); }

  std::string error;
};

// Full path of the running executable, or empty when the system cannot give it (on Windows
// also when it has no UTF-8 form; its length is not limited to MAX_PATH).
std::string executable_path();

// `dir` joined with `name`: one separator between them unless `dir` is empty or already ends
// in one (or, on Windows, is a bare drive such as "C:"). An absolute `name` replaces `dir`;
// on Windows a `name` starting with a separator keeps only the root name of `dir`.
PathResult<std::string> join_path(const std::string& dir, const std::string& name);

// The path without its last component and the separators before it; the root stays
// ("C:\x" -> "C:\", "/x" -> "/"); a bare file name gives the empty string.
PathResult<std::string> parent_path(const std::string& path);

enum class PathStatus { Exists, Missing, Error };

// Whether anything exists at `path` (a directory counts; symbolic links are followed).
// Missing covers the "not found" family of errors; Error is any other failure of the query.
PathResult<PathStatus> path_status(const std::string& path);

// True when `path` exists and is a regular file (symbolic links followed).
PathResult<bool> is_regular_file(const std::string& path);

// Creates `dir` and every missing ancestor, outermost first, each private to the user: mode
// 0700 on POSIX, on Windows the protected owner-only DACL of platform/private_files.h, passed
// on to what is made inside (quendrel's folders hold every shell's history). Existing
// directories are fine and keep their mode or rights; a failure at one level does not stop
// the attempts below it and is not reported: the open that follows reports it. Only a path
// that cannot be converted fails. On Windows nothing is made when the private descriptor
// cannot be built.
PathResult<void> create_directories(const std::string& dir);

// Creates the directories that would hold the file `path` (see create_directories); nothing
// for a bare file name. The one helper for "make room for this file".
inline PathResult<void> create_parent_directories(const std::string& path) {
  PathResult<std::string> parent = parent_path(path);
  if (!parent.ok()) return {std::move(parent.error)};
  if (parent.value.empty()) return {};
  return create_directories(parent.value);
}

#ifdef _WIN32
// Strict conversions between a narrow (UTF-8) path and its wide (UTF-16) form: no
// replacement characters. False when the path has no exact form; `out` is then unspecified
// and `error` (when given) holds the line the program prints.
bool to_wide_path(const std::string& narrow, std::wstring& out, std::string* error = nullptr);
bool to_narrow_path(const std::wstring& wide, std::string& out, std::string* error = nullptr);
#endif

}  // namespace quendrel::platform
