// Per-user files the program writes beside its own data: which convention places them, and
// appending to a file that other processes may be reading or appending to at the same time.
// Thread-safe.
#pragma once

#include <string>

namespace quendrel::platform {

// Which convention places per-user folders on this platform: %APPDATA% and %LOCALAPPDATA%
// (Windows) or the XDG Base Directory rule (POSIX). The rule itself is locations/user_file.
enum class UserDataConvention { LocalAppData, Xdg };
extern const UserDataConvention USER_DATA_CONVENTION;

// Appends `bytes` to the file at `path` in one write, creating the file when missing, readable
// by the user only since it holds typed commands (POSIX: mode 0600; Windows: the rights of
// private_files.h). The file is shared: readers and other appenders may have it open. Nothing
// is translated. False when the file cannot be opened or the write fails; nothing is printed.
bool append_to_file(const std::string& path, const std::string& bytes);

enum class NewFileResult { Written, AlreadyExists, Failed };

// Creates the file at `path` and writes `bytes` to it, only if nothing exists there yet: an
// existing file is never opened for writing (the check and the creation are one step).
// Nothing is translated. A failed write removes the partial file. Nothing is printed.
NewFileResult write_new_file(const std::string& path, const std::string& bytes);

}  // namespace quendrel::platform
