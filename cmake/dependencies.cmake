# Third-party libraries. POSIX takes Debian's packages; the Windows cross-build takes the
# SQLite amalgamation and the toml++ headers that scripts/setup unpacks into QUENDREL_DEPS_DIR.

find_package(Threads REQUIRED)

if(WIN32)
  set(_sqlite_dir "${QUENDREL_DEPS_DIR}/sqlite3")
  if(NOT EXISTS "${_sqlite_dir}/sqlite3.c")
    message(FATAL_ERROR "SQLite amalgamation missing in ${_sqlite_dir}: run scripts/setup")
  endif()
  add_library(quendrel_sqlite3 STATIC "${_sqlite_dir}/sqlite3.c")
  target_include_directories(quendrel_sqlite3 SYSTEM PUBLIC "${_sqlite_dir}")
  target_compile_definitions(quendrel_sqlite3 PUBLIC SQLITE_THREADSAFE=1
    PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0)
  target_compile_options(quendrel_sqlite3 PRIVATE -O2 -w)
  add_library(SQLite::SQLite3 ALIAS quendrel_sqlite3)

  if(NOT EXISTS "${QUENDREL_DEPS_DIR}/include/toml++/toml.h")
    message(FATAL_ERROR "toml++ headers missing in ${QUENDREL_DEPS_DIR}/include: run scripts/setup")
  endif()
  set(_toml_include "${QUENDREL_DEPS_DIR}/include")
else()
  find_package(SQLite3 REQUIRED)
  # Debian's package names its headers; its compiled library is built with exceptions
  # (toml::ex), which a build without them cannot link, so only the headers are taken.
  find_package(tomlplusplus 3 REQUIRED CONFIG)
  get_target_property(_toml_include tomlplusplus::tomlplusplus INTERFACE_INCLUDE_DIRECTORIES)
endif()
# Header-only on both platforms, without exceptions: errors come back as a parse_result.
add_library(quendrel_toml INTERFACE)
target_include_directories(quendrel_toml SYSTEM INTERFACE "${_toml_include}")
target_compile_definitions(quendrel_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)

# Python runs the end-to-end and robustness checks. Debian's own interpreter carries the
# modules they need (pytest), so it is preferred over any other on the PATH.
if(QUENDREL_TESTS)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
