# qqo_add_subfolders([EXCLUDE name...]): adds, in name order, every subfolder of the current
# source folder that has a CMakeLists.txt, apart from those named after EXCLUDE. Each area's
# folder thus brings its own targets without being listed anywhere.
function(qqo_add_subfolders)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCLUDE")
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT child IN_LIST arg_EXCLUDE AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
