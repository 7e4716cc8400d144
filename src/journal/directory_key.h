// One key per directory, so that the spellings shells give one place compare equal:
// Windows paths (a drive, UNC, a device prefix, PowerShell's FileSystem:: provider form,
// Cygwin's /cygdrive/c and, where they are ambiguous, Git Bash's /c and //server/share) become
// "c:\work\app" or "\\server\share\dir", case-folded, since Windows compares names without
// case; POSIX paths stay case-sensitive. Both lose doubled separators, "." segments, ".."
// with the segment before it, and a trailing separator.
// The key depends on the path's spelling only, not on the file system, so a journal written
// on one machine gives the same keys on every machine that reads it. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quendrel {

enum class PathStyle { Posix, Windows };

// How a path reads that could be either: "/c/work" is Git Bash's drive C on Windows and a
// plain directory on POSIX; "//server/share" is a UNC path on Windows and "/server/share" on
// POSIX. The caller passes native_path_style() unless it knows where the path came from.
PathStyle native_path_style();

// The style `path` is in, `ambiguous_as` deciding the forms above.
PathStyle path_style(std::string_view path, PathStyle ambiguous_as);

// The normalised key of the directory `path`; "" for an empty or relative path (which
// shells do not report, and which names no place).
std::string directory_key(std::string_view path, PathStyle ambiguous_as);

// The key of the directory above `key` (itself a key); "" when `key` is a root or has no
// parent.
std::string parent_directory_key(std::string_view key);

// `key` (itself a key) and one more segment, `name` given without separators.
std::string child_directory_key(std::string_view key, std::string_view name);

}  // namespace quendrel
