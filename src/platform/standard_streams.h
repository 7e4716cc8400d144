// The process's standard streams as the C runtime holds them, and the program's text on them:
// messages on standard error, a pick on standard output. Thread-safe as the C runtime's
// streams are, except make_stdout_binary.
#pragma once

#include <string_view>

namespace quendrel::platform {

// Makes standard output carry bytes unchanged: on Windows its text mode would turn every LF
// into CR LF, which breaks a script that a POSIX shell reads. Nothing to do elsewhere. Call
// from the main thread before anything is written.
void make_stdout_binary();

enum class StandardStream { Output, Error };

// Writes UTF-8 `text` to standard output or standard error. On Windows a stream that is a
// console gets the characters (WriteConsoleW), whatever the console's code page, with any
// ill-formed byte shown as U+FFFD; a pipe or a file gets the bytes as the C runtime writes
// them (UTF-8; text mode turns LF into CR LF). On POSIX the bytes go out unchanged. Failures
// are ignored: there is nowhere left to report them.
void write_text(StandardStream stream, std::string_view text);

#if defined(__MINGW32__)
#define QUENDREL_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define QUENDREL_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif

// Formats as printf does and writes the result to standard error through write_text.
void print_error(const char* format, ...) QUENDREL_PRINTF_LIKE;

}  // namespace quendrel::platform
