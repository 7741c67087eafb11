# source_lines(<file> <variable>): the file's lines as a list, one element per line (empty lines
# kept), for scripts that name a line by its number. The characters a CMake list would read as
# structure (separators, brackets, escapes) become blanks.
function(source_lines file variable)
  file(READ "${file}" content)
  string(REGEX REPLACE "[][;\\\\]" " " content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()
