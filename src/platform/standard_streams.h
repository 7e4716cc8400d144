// The process's standard streams as the C runtime holds them. Call from the main thread
// before anything is written.
#pragma once

namespace quendrel::platform {

// Makes standard output carry bytes unchanged: on Windows its text mode would turn every LF
// into CR LF, which breaks a script that a POSIX shell reads. Nothing to do elsewhere.
void make_stdout_binary();

}  // namespace quendrel::platform
