# Fails the build when code under app/ui holds SQL or opens a unit of work: the window shows
# what one engine call returns and hands what the operator entered to one engine call, so SQL
# and the bounds of a write live in the engines.
# Run as: cmake -DROOT=<source tree> -P scripts/check_ui_sql.cmake
#
# Read from the text (no compiler), comments first removed (outside string literals only, so a
# "//" inside "https://…" cuts nothing), each finding printed as file:line:
# - a string literal ("…", u"…", QStringLiteral("…"), R"(…)", R"tag(…)tag") whose text begins,
#   after blanks, line ends and SQL comments (/* … */, -- …), with the opening of an SQL
#   statement (the words may run on into the next adjacent literal; a table name may be quoted
#   or bracketed). In capitals: SELECT, INSERT [OR …] INTO, UPDATE <table> SET, DELETE FROM,
#   WITH <name> AS (, REPLACE INTO, CREATE [UNIQUE|TEMP] TABLE/INDEX/VIEW/TRIGGER, DROP and
#   ALTER of the same, PRAGMA, VALUES (, ATTACH, VACUUM. In any other letter case the statement
#   must go on as only SQL does (SELECT <columns> FROM <table> and an end or a clause, DELETE
#   FROM <table> and an end or WHERE, UPDATE <table> SET <column> =, …), so that labels in
#   ordinary case ("Delete order", "Select a client from the list", "Create table") stay allowed;
# - a call of exec, exec_script, query, query_one or scalar through "." or "->" on a
#   connection: a name the file declares with a connection type (Connection& or *, a
#   unique_ptr or shared_ptr of one, an auto from db::connect) or one named like a connection
#   (conn, conn_, connection, any name ending in _conn or _connection, a conn() accessor). A
#   dialog's or menu's exec() has another receiver;
# - a unit of work (UnitOfWork).

cmake_minimum_required(VERSION 3.25)

get_filename_component(ui "${ROOT}/app/ui" ABSOLUTE)

# The file's text with its comments blanked (a block comment keeps its line ends), string and
# character literals kept whole.
function(strip_comments text out)
  set(kept "")
  while(NOT text STREQUAL "")
    string(REGEX MATCH "^[^\"'/]+" plain "${text}")
    if(NOT plain STREQUAL "")
      string(LENGTH "${plain}" n)
      string(APPEND kept "${plain}")
      string(SUBSTRING "${text}" ${n} -1 text)
      continue()
    endif()
    set(piece "")
    set(keep TRUE)
    if(text MATCHES "^//")
      string(REGEX MATCH "^//[^\n]*" piece "${text}")
      set(keep FALSE)
    elseif(text MATCHES "^/\\*")
      string(REGEX MATCH "^/\\*([^*]|\\*+[^*/])*\\*+/" piece "${text}")
      if(piece STREQUAL "")
        set(piece "${text}")  # never closed: the rest is comment
      endif()
      string(REGEX REPLACE "[^\n]" "" newlines "${piece}")
      string(APPEND kept "${newlines}")
      set(keep FALSE)
    elseif(text MATCHES "^\"" AND kept MATCHES "R$")
      # A raw string runs to its own closing delimiter, whatever it holds.
      string(REGEX MATCH "^\"([^ ()\\\\\t\r\n\"]*)\\(" opening "${text}")
      if(opening STREQUAL "")
        set(piece "\"")
      else()
        set(closing ")${CMAKE_MATCH_1}\"")
        string(FIND "${text}" "${closing}" at)
        if(at LESS 0)
          set(piece "${text}")
        else()
          string(LENGTH "${closing}" n)
          math(EXPR n "${at} + ${n}")
          string(SUBSTRING "${text}" 0 ${n} piece)
        endif()
      endif()
    elseif(text MATCHES "^\"")
      string(REGEX MATCH "^\"([^\"\\\\\n]|\\\\.)*\"?" piece "${text}")
    elseif(text MATCHES "^'")
      string(REGEX MATCH "^'([^'\\\\\n]|\\\\.)*'?" piece "${text}")
    endif()
    if(piece STREQUAL "")
      string(SUBSTRING "${text}" 0 1 piece)  # a lone "/"
    endif()
    if(keep)
      string(APPEND kept "${piece}")
    endif()
    string(LENGTH "${piece}" n)
    string(SUBSTRING "${text}" ${n} -1 text)
  endwhile()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

set(end "([^A-Za-z0-9_]|$)")
# A name, a quoted one ("x" written \"x\" inside a literal, `x`) or a bracketed one ([x]).
# (Brackets stay balanced in every expression: CMake's lists would split them otherwise.)
set(name "([A-Za-z_][A-Za-z0-9_.]*|\\[[A-Za-z0-9_ .]*\\]|`[A-Za-z0-9_ .]*`)")
# Between the words, blanks, the quotes of adjacent literals ("UPDATE product " "SET …") and
# the backslash of an escaped quote.
set(gap "[ \t\r\n\"\\\\]+")
# What may follow the table of a statement in ordinary case: the literal's end, or a clause
# of that statement.
set(stop_select "([ \t\r\n]*[\"()]|[ \t\r\n]*$|${gap}(WHERE|JOIN|LEFT|INNER|ORDER|GROUP|LIMIT|AS)[^A-Z0-9_])")
set(stop_insert "([ \t\r\n]*[\"(]|[ \t\r\n]*$|${gap}(VALUES|SELECT|DEFAULT)[^A-Z0-9_])")
set(stop_delete "([ \t\r\n]*\"|[ \t\r\n]*$|${gap}(WHERE|RETURNING)[^A-Z0-9_])")
set(stop_create "([ \t\r\n]*[\"(]|[ \t\r\n]*$|${gap}AS[^A-Z0-9_])")
# A literal's opening quote (a plain one, or a raw string's R"tag( with its tag), then blanks
# and SQL comments.
set(sql_comment "(/\\*([^*\"]|\\*+[^*/\"])*\\*+/|--([^\n\"\\\\]|\\\\[^n])*(\\\\n|\n))")
set(opening "(R\"[^ ()\\\\\t\r\n\"]*\\(|\")([ \t\r\n]|${sql_comment})*")
set(first_words "(SELECT|INSERT|UPDATE|DELETE|WITH|REPLACE|CREATE|DROP|ALTER|PRAGMA|VALUES|ATTACH|VACUUM)")
# Each statement is its own expression (CMake's hold at most nine groups), tried on the text of
# every literal that opens with one of the first words.
set(objects "(TABLE|INDEX|VIEW|TRIGGER)")
set(capitals
  "SELECT${end}"
  "INSERT${gap}(OR${gap}[A-Z]+${gap})?INTO${end}"
  "UPDATE${gap}(OR${gap}[A-Z]+${gap})?${name}${gap}SET${end}"
  "DELETE${gap}FROM${end}"
  "WITH${gap}(RECURSIVE${gap})?${name}[ \t\r\n]*(\\([^)\"]*\\))?${gap}AS[ \t\r\n]*\\("
  "REPLACE${gap}INTO${end}"
  "CREATE${gap}((UNIQUE|TEMP|TEMPORARY)${gap})?${objects}${end}"
  "DROP${gap}${objects}${end}"
  "ALTER${gap}TABLE${end}"
  "PRAGMA${end}"
  "VALUES[ \t\r\n]*\\("
  "ATTACH${end}"
  "VACUUM${end}")
# The same statements in any letter case, tried on the text in capitals; each goes on as only
# SQL does.
# Columns: names, stars, numbers and calls such as COUNT(*), joined by commas only.
set(column "[]A-Z0-9_.*()`[]+")
set(columns "${column}([ \t\r\n]*,[ \t\r\n]*${column})*")
set(any_case
  "SELECT${gap}(DISTINCT${gap})?${columns}${gap}FROM${gap}${name}${stop_select}"
  "SELECT${gap}(\\*|[0-9]+)[ \t\r\n]*(\"|$)"
  "INSERT${gap}(OR${gap}[A-Z]+${gap})?INTO${gap}${name}${stop_insert}"
  "UPDATE${gap}(OR${gap}[A-Z]+${gap})?${name}${gap}SET${gap}${name}[ \t\r\n]*="
  "DELETE${gap}FROM${gap}${name}${stop_delete}"
  "WITH${gap}(RECURSIVE${gap})?${name}[ \t\r\n]*(\\([^)\"]*\\))?${gap}AS[ \t\r\n]*\\("
  "REPLACE${gap}INTO${gap}${name}${stop_insert}"
  "CREATE${gap}((UNIQUE|TEMP|TEMPORARY)${gap})?${objects}${gap}(IF${gap}NOT${gap}EXISTS${gap})?${name}${stop_create}"
  "DROP${gap}${objects}${gap}(IF${gap}EXISTS${gap})?${name}[ \t\r\n]*(\"|$)"
  "ALTER${gap}TABLE${gap}${name}${gap}(ADD|RENAME|DROP)${end}"
  "PRAGMA${gap}${name}[ \t\r\n]*(=|\\(|\"|$)"
  "VALUES[ \t\r\n]*\\([ \t\r\n]*(\\?|'|[0-9]|:)"
  "ATTACH${gap}(DATABASE${gap})?('|\\?|:)"
  "VACUUM([ \t\r\n]*(\"|$)|${gap}INTO${end})")
set(literal_sql "${opening}${first_words}")
set(call "[ \t\r\n]*(\\.|->)[ \t\r\n]*(query_one|query|exec_script|exec|scalar)[ \t\r\n]*\\(")
set(named_receiver "(([A-Za-z0-9_]*_)?(conn|connection)_?(\\(\\))?)")
set(unit_of_work "(^|[^A-Za-z0-9_])UnitOfWork${end}")

set(failures "")
# Appends "file:line: what" to `found` of the caller for every match of `pattern` in `text`.
# With CONFIRM, a match counts only when one of those expressions matches the text from the
# match's start, after `opening`.
function(find_all pattern text rel what)
  cmake_parse_arguments(ARG "" "" "CONFIRM" ${ARGN})
  set(line 1)  # the line `text` begins on
  set(hits "")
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
      string(SUBSTRING "${text}" ${at} 600 window)
      # CMake's expressions hold at most nine groups: the opening goes first, on its own.
      string(REGEX REPLACE "^${opening}" "" window "${window}")
      foreach(confirm IN LISTS ARG_CONFIRM)
        if(window MATCHES "^${confirm}")
          set(counts TRUE)
          break()
        endif()
      endforeach()
    endif()
    if(counts)
      list(APPEND hits "${rel}:${at_line}: ${what}")
    endif()
    string(SUBSTRING "${text}" 0 ${after} consumed)
    string(REGEX REPLACE "[^\n]" "" newlines "${consumed}")
    string(LENGTH "${newlines}" n)
    math(EXPR line "${line} + ${n}")
    string(SUBSTRING "${text}" ${after} -1 text)
  endwhile()
  set(found ${found} ${hits} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${ui}/*.cpp" "${ui}/*.h")
list(SORT sources)
foreach(src ${sources})
  file(RELATIVE_PATH rel "${ROOT}" "${src}")
  file(READ "${src}" raw)
  strip_comments("${raw}" text)
  string(TOUPPER "${text}" capital_text)

  # Every name the file declares with a connection type.
  set(declared "")
  string(REGEX MATCHALL "Connection[ \t\r\n]*(const[ \t\r\n]*)?[&*]+[ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" refs "${text}")
  string(REGEX MATCHALL "_ptr[ \t\r\n]*<[ \t\r\n]*([a-z]+::)*Connection[ \t\r\n]*>[ \t\r\n&*]*[A-Za-z_][A-Za-z0-9_]*" owners "${text}")
  string(REGEX MATCHALL "auto[ \t\r\n&*]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*=[ \t\r\n]*([a-z]+::)*connect[ \t\r\n]*\\(" opened "${text}")
  foreach(declaration ${refs} ${owners})
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" declared_name "${declaration}")
    list(APPEND declared "${declared_name}")
  endforeach()
  foreach(declaration ${opened})
    string(REGEX MATCH "^auto[ \t\r\n&*]+([A-Za-z_][A-Za-z0-9_]*)" ignored "${declaration}")
    list(APPEND declared "${CMAKE_MATCH_1}")
  endforeach()
  list(REMOVE_DUPLICATES declared)
  list(REMOVE_ITEM declared operator const)
  string(REPLACE ";" "|" declared "${declared}")
  set(receiver "${named_receiver}")
  if(declared)
    set(receiver "(${named_receiver}|${declared})")
  endif()

  set(found "")
  find_all("${literal_sql}" "${text}" "${rel}" "an SQL statement in a string literal" CONFIRM ${capitals})
  find_all("${literal_sql}" "${capital_text}" "${rel}" "an SQL statement in a string literal" CONFIRM ${any_case})
  find_all("(^|[^A-Za-z0-9_])${receiver}${call}" "${text}" "${rel}" "a call of the database connection")
  find_all("${unit_of_work}" "${text}" "${rel}" "a unit of work")
  # One finding a line: a statement in capitals meets both sets of rules.
  set(lines "")
  foreach(finding ${found})
    string(REGEX MATCH "^[^:]+:[0-9]+" at "${finding}")
    if(NOT at IN_LIST lines)
      list(APPEND lines "${at}")
      string(APPEND failures "\n  ${finding}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "SQL or a unit of work under app/ui (docs/ARCHITECTURE.md): pages and dialogs call one "
    "engine function and never the connection, so move the statement, or the writes the unit "
    "would hold, into the engine that owns the table:${failures}")
endif()
