// The program's arguments as UTF-8. Windows hands a program its command line in UTF-16
// (wmain); the narrow argv of main would be in the ANSI code page, which has no form for
// most of a user's letters. Converted once at the entry, the arguments are UTF-8 everywhere
// after it, as on POSIX. One owner; not thread-safe.
#pragma once

#include <string>
#include <vector>

namespace quendrel::platform {

#ifdef _WIN32
class Utf8Arguments {
 public:
  // A lone surrogate in an argument (which no keyboard types) becomes U+FFFD.
  Utf8Arguments(int argc, wchar_t** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int argc() const { return static_cast<int>(strings_.size()); }
  // argv[argc()] is null, as in main's. The strings live as long as this object; callers may
  // reorder the pointers.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};
#endif

}  // namespace quendrel::platform
