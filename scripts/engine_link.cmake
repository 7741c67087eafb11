# Runs the link of cw_engine_link_check (the command line follows "--") and, when it fails,
# says which rule the undefined symbols above break and what to do about them.
# Set as the target's linker launcher: cmake -P scripts/engine_link.cmake -- <link command>
cmake_minimum_required(VERSION 3.25)

set(command "")
set(started FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(started)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(started TRUE)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The engines broke the layer rule (docs/ARCHITECTURE.md): engines never "
    "link Qt Widgets nor any library their folder does not link, so move the code that needs the "
    "symbols named above into app/ui, or hand the engine plain values from the window instead.")
endif()
