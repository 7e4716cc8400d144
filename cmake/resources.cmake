# quendrel_embed_resources(<owner> <name> RC <file.rc> RESOURCES <id>=<file>... [COMMENT text])
#
# Carries files inside every executable that links <owner>: RCDATA resources through windres
# on Windows (<file.rc> names them; windres finds the files through the include path), a
# generated C++ table elsewhere (cmake/embed_resources.cmake). Nothing in a static library
# refers to a resource, so the linker would drop it: the resources are an object library
# <name> whose objects go on the link line of everything that links <owner>.
function(quendrel_embed_resources owner name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RC;COMMENT" "RESOURCES")
  set(files "")
  foreach(pair IN LISTS arg_RESOURCES)
    string(REGEX REPLACE "^[0-9]+=" "" file "${pair}")
    list(APPEND files "${file}")
  endforeach()
  if(WIN32)
    add_library(${name} OBJECT "${arg_RC}")
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    set_source_files_properties("${arg_RC}" PROPERTIES OBJECT_DEPENDS "${files}")
  else()
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    string(REPLACE ";" "$<SEMICOLON>" pairs "${arg_RESOURCES}")
    add_custom_command(
      OUTPUT "${generated}"
      COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${generated}" "-DRESOURCES=${pairs}"
              -P "${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake"
      DEPENDS ${files} "${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake"
      COMMENT "${arg_COMMENT}"
      VERBATIM)
    add_library(${name} OBJECT "${generated}")
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_link_libraries(${owner} INTERFACE $<TARGET_OBJECTS:${name}>)
endfunction()
