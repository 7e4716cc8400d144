# Unit tests: GoogleTest, one executable per subsystem, each run as one CTest entry (one
# process, which matters under Wine where every process start costs time).

if(NOT QUENDREL_TESTS)
  function(quendrel_add_gtest)
  endfunction()
  return()
endif()

enable_testing()

if(WIN32)
  # Debian ships GoogleTest's sources; build them with the cross toolchain.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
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
