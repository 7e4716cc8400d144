# Unit tests: GoogleTest, one executable per subsystem, each run as one CTest entry (one
# process, which matters under Wine where every process start costs time).

if(NOT QUENDREL_TESTS)
  function(quendrel_add_gtest)
  endfunction()
  function(quendrel_add_code_page_tests)
  endfunction()
  return()
endif()

enable_testing()

if(WIN32)
  # GoogleTest built from its sources with the cross toolchain: Debian's googletest package
  # puts them in /usr/src/googletest; set QUENDREL_GTEST_SOURCE_DIR to use others. The host's
  # folders are searched as they are, not under the cross root.
  find_path(QUENDREL_GTEST_SOURCE_DIR
    NAMES googletest/include/gtest/gtest.h
    PATHS /usr/src/googletest
    DOC "GoogleTest source tree for the cross build"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QUENDREL_GTEST_SOURCE_DIR)
    message(FATAL_ERROR "GoogleTest sources not found: install googletest or set QUENDREL_GTEST_SOURCE_DIR")
  endif()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QUENDREL_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()

# quendrel_add_gtest(NAME name SOURCES a_test.cpp ... LIBS lib ...)
function(quendrel_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    add_executable(${T_NAME} ${T_SOURCES} "${CMAKE_SOURCE_DIR}/src/platform/win32/test_main.cpp")
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest quendrel_warnings quendrel_sanitize)
  else()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest quendrel_warnings quendrel_sanitize)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
endfunction()

# quendrel_add_code_page_tests(name FILTER): on Windows, runs the cases of the test executable
# `name` that FILTER selects (those with text beyond ASCII) again under Wine at code pages that
# cannot hold that text (932 Japanese, 1251 Russian; Wine takes its code page from the locale,
# which scripts/setup generates).
function(quendrel_add_code_page_tests name filter)
  if(NOT WIN32 OR NOT TARGET ${name})
    return()
  endif()
  foreach(locale ja_JP ru_RU)
    add_test(NAME ${name}_${locale} COMMAND ${name} --gtest_brief=1 "--gtest_filter=${filter}")
    set_tests_properties(${name}_${locale} PROPERTIES ENVIRONMENT "LC_ALL=${locale}.UTF-8" TIMEOUT 600)
  endforeach()
endfunction()
