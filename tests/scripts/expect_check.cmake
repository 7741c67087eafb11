# Runs a source check of scripts/ over a fixture tree and compares what it refuses with the
# lines the fixture marks "// refused": a tree with marks must fail and name exactly those
# lines (file:line), a tree without marks must pass.
#   cmake -DCHECK=<check script> -DROOT=<fixture tree> -P tests/scripts/expect_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../scripts/source_lines.cmake)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)

set(expected "")
file(GLOB_RECURSE fixtures "${ROOT}/*.cpp" "${ROOT}/*.h")
foreach(src ${fixtures})
  file(RELATIVE_PATH rel "${ROOT}" "${src}")
  source_lines("${src}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "// refused$")
      list(APPEND expected "${rel}:${number}")
    endif()
  endforeach()
endforeach()

string(REGEX MATCHALL "app/[^: \n]+:[0-9]+" reported "${out}")
list(SORT expected)
list(SORT reported)
if(expected)
  if(status EQUAL 0)
    message(FATAL_ERROR "${CHECK} passed a tree that breaks its rule:\n${out}")
  endif()
  if(NOT reported STREQUAL expected)
    message(FATAL_ERROR "${CHECK} refused\n  ${reported}\ninstead of\n  ${expected}\n${out}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${CHECK} refused a tree that keeps its rule:\n${out}")
endif()
