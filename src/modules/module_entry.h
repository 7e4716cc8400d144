// The entry contract between the program and a module library.
//
// The program loads "quendrel_NAME" beside its executable and calls the one export
// `quendrel_module_main` once, on its main thread, with its own argument vector: argv[0] is
// the word that chose the module, the module's arguments follow, argv[argc] is null. The
// strings are UTF-8 on every platform (on Windows the program converted its UTF-16 command
// line) and belong to the program; the module neither frees nor keeps them. The result becomes
// the process exit status. When the entry returns, the module has joined every thread it
// started and released every handle it opened, since the library is unloaded right away.
// Only argc, argv and the int result cross the boundary: nothing allocated on one side is
// freed on the other.
#pragma once

// A module's build defines this to its platform's export attribute.
#ifndef QUENDREL_MODULE_EXPORT
#define QUENDREL_MODULE_EXPORT
#endif

extern "C" {

using QuendrelModuleMain = int (*)(int argc, char** argv);

QUENDREL_MODULE_EXPORT int quendrel_module_main(int argc, char** argv);

}  // extern "C"
