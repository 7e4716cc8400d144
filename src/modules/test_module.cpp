// A module for the loader's tests: writes the arguments it was given, one per line, to the
// file named by QUENDREL_TESTMOD_OUT and returns QUENDREL_TESTMOD_EXIT (default 0).
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#define QUENDREL_EXPORT extern "C" __declspec(dllexport)
#else
#define QUENDREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUENDREL_EXPORT int quendrel_module_main(int argc, char** argv) {
  if (const char* out = std::getenv("QUENDREL_TESTMOD_OUT")) {
    if (std::FILE* f = std::fopen(out, "wb")) {
      std::fprintf(f, "argc=%d\n", argc);
      for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fprintf(f, "%s\n", argv[argc] == nullptr ? "(null)" : "(not null)");
      std::fclose(f);
    }
  }
  const char* code = std::getenv("QUENDREL_TESTMOD_EXIT");
  return code ? std::atoi(code) : 0;
}
