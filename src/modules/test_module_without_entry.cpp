// A library that loads but does not offer the module entry.
#ifdef _WIN32
#define QUENDREL_EXPORT extern "C" __declspec(dllexport)
#else
#define QUENDREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUENDREL_EXPORT int not_the_entry(int value) { return value + 1; }
