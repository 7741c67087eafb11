# Fails the build when code under app/ui holds SQL: the window shows what one engine call
# returns and hands what the operator entered to one engine call, so SQL lives in the engines.
# Run as: cmake -DROOT=<source tree> -P scripts/check_ui_sql.cmake
#
# Two rules, read from the text (no compiler), each finding printed as file:line:
# - a string literal ("…", u"…", QStringLiteral("…"), R"(…)", R"tag(…)tag") whose text begins,
#   after blanks and line ends, with the opening words of an SQL statement in capitals (the
#   words may run on into the next adjacent literal):
#   SELECT, INSERT [OR …] INTO, UPDATE <table> SET, DELETE FROM, WITH <name> AS (,
#   REPLACE INTO, CREATE [UNIQUE|TEMP] TABLE/INDEX/VIEW/TRIGGER, PRAGMA. Labels in ordinary
#   case ("Delete order", "Update") and capitals that open no statement stay allowed;
# - a call of exec, query, query_one or scalar on a receiver named like a connection: conn,
#   conn_, connection, connection_, any name ending in _conn or _connection, or a conn()
#   accessor, through "." or "->". A dialog's or menu's exec() has another receiver's name.
# Text after // is not read (a URL inside a literal loses its tail, which holds no SQL);
# block comments are read like code.

cmake_minimum_required(VERSION 3.25)

get_filename_component(ui "${ROOT}/app/ui" ABSOLUTE)

set(end "([^A-Za-z0-9_]|$)")
set(name "[A-Za-z_][A-Za-z0-9_.]*")
# Between the words, blanks or the quotes of adjacent literals ("UPDATE product " "SET …").
set(gap "[ \t\r\n\"]+")
# A literal's opening quote: a plain one, or a raw string's R"tag( with its tag.
set(opening "(R\"[^ ()\\\\\t\r\n\"]*\\(|\")[ \t\r\n]*")
# CMake's expressions hold at most nine groups, so each statement is its own expression,
# tried on the text of every literal that opens with one of their first words.
set(statements
  "SELECT${end}"
  "INSERT${gap}(OR${gap}[A-Z]+${gap})?INTO${end}"
  "UPDATE${gap}(OR${gap}[A-Z]+${gap})?${name}${gap}SET${end}"
  "DELETE${gap}FROM${end}"
  "WITH${gap}(RECURSIVE${gap})?${name}[ \t\r\n]*(\\([^)\"]*\\))?${gap}AS[ \t\r\n]*\\("
  "REPLACE${gap}INTO${end}"
  "CREATE${gap}((UNIQUE|TEMP|TEMPORARY)${gap})?(TABLE|INDEX|VIEW|TRIGGER)${end}"
  "PRAGMA${end}")
set(literal_sql "${opening}(SELECT|INSERT|UPDATE|DELETE|WITH|REPLACE|CREATE|PRAGMA)")
set(receiver "(([A-Za-z0-9_]*_)?(conn|connection)_?(\\(\\))?)")
set(call_sql "(^|[^A-Za-z0-9_])${receiver}[ \t\r\n]*(\\.|->)[ \t\r\n]*(query_one|query|exec|scalar)[ \t\r\n]*\\(")

set(failures "")
# Appends "file:line: what" for every match of `pattern` in `text`.
# With CONFIRM, a match counts only when one of those expressions matches the text from the
# match's start (after `opening`).
function(find_all pattern text rel what)
  cmake_parse_arguments(ARG "" "" "CONFIRM" ${ARGN})
  set(line 1)  # the line `text` begins on
  set(found "")
  while(TRUE)
    string(REGEX MATCH "${pattern}" hit "${text}")
    if(hit STREQUAL "")
      break()
    endif()
    string(FIND "${text}" "${hit}" at)
    string(LENGTH "${hit}" length)
    math(EXPR after "${at} + ${length}")
    # A call's match begins with the character before the receiver, which may end a line.
    set(skip 0)
    if(hit MATCHES "^([^A-Za-z0-9_]+)")
      string(LENGTH "${CMAKE_MATCH_1}" skip)
    endif()
    math(EXPR start "${at} + ${skip}")
    string(SUBSTRING "${text}" 0 ${start} before)
    string(REGEX REPLACE "[^\n]" "" newlines "${before}")
    string(LENGTH "${newlines}" n)
    math(EXPR at_line "${line} + ${n}")
    set(counts TRUE)
    if(ARG_CONFIRM)
      set(counts FALSE)
      string(SUBSTRING "${text}" ${at} 400 window)
      foreach(confirm IN LISTS ARG_CONFIRM)
        if(window MATCHES "^${opening}${confirm}")
          set(counts TRUE)
        endif()
      endforeach()
    endif()
    if(counts)
      string(APPEND found "\n  ${rel}:${at_line}: ${what}")
    endif()
    string(SUBSTRING "${text}" 0 ${after} consumed)
    string(REGEX REPLACE "[^\n]" "" newlines "${consumed}")
    string(LENGTH "${newlines}" n)
    math(EXPR line "${line} + ${n}")
    string(SUBSTRING "${text}" ${after} -1 text)
  endwhile()
  set(failures "${failures}${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${ui}/*.cpp" "${ui}/*.h")
list(SORT sources)
foreach(src ${sources})
  file(RELATIVE_PATH rel "${ROOT}" "${src}")
  file(READ "${src}" text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  find_all("${literal_sql}" "${text}" "${rel}" "an SQL statement in a string literal" CONFIRM ${statements})
  find_all("${call_sql}" "${text}" "${rel}" "a call of the database connection")
endforeach()
if(failures)
  message(FATAL_ERROR "SQL under app/ui (docs/ARCHITECTURE.md): pages and dialogs call one engine "
    "function and never the connection, so move the statement into the engine that owns the table:${failures}")
endif()
