// Files and folders that only their owner may read: the history database (every shell's
// history in one file), its WAL companions and the folders quendrel makes for its data.
//
// POSIX: folders made here get mode 0700 and the database file 0600 whatever the umask;
// SQLite gives "-wal" and "-shm" the mode of the database file when it makes them.
// Windows: what is made here gets a protected DACL (nothing inherited from the folder above)
// that grants full control to the current user, SYSTEM and BUILTIN\Administrators only;
// folders pass it on to the files and folders made inside them.
// Nothing that exists already is changed (a mode or DACL the user chose stays, never widened),
// except the WAL companions, which take their database file's protection.
// All functions are thread-safe. Failures are not printed: the database open that follows
// reports the trouble that matters.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendrel::platform {

// Creates `path` as an empty private file when nothing is there (never through a symbolic
// link). True when the path exists afterwards, whether made now or already there (then left
// exactly as it was); false when it could not be created private or holds a NUL byte, and
// then the caller should not let anything else create it with default rights.
// REQUIRES: the folder above exists (see create_parent_directories in platform/paths.h).
bool create_private_file(const std::string& path);

// Gives "<db_path>-wal" and "<db_path>-shm", where they exist, the protection of the database
// file: on Windows its DACL, made explicit and protected (SQLite's Windows file layer makes
// them with the folder's inheritable rights, which beside a shared executable may let other
// users read them). Call it while a read-write connection holds the database open in WAL
// mode, since the last connection to close removes both. On POSIX nothing is left to do.
void protect_wal_companions(const std::string& db_path);

#ifdef _WIN32
// The string SID of the user this process runs as ("S-1-5-21-..."); empty when the token
// cannot be read.
std::string current_user_sid();

// Who may access `path`: the string SIDs of the allow entries of its DACL that apply to the
// object itself (inherit-only entries are skipped), in DACL order; {"S-1-1-0"} (Everyone)
// for a null DACL. nullopt when the descriptor cannot be read.
std::optional<std::vector<std::string>> sids_with_access(const std::string& path);

// The descriptor given to what this file creates, in SDDL, for the user `user_sid`; with
// `for_folder` the entries are inherited by files and folders inside.
std::wstring private_descriptor_sddl(const std::wstring& user_sid, bool for_folder);
#endif

}  // namespace quendrel::platform
