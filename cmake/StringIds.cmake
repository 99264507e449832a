# Turns resources/strings/ids.tsv into strings/StringIds.h: one constant in
# namespace tandrel::str for each string id that the code uses.
# Run as a script: cmake -DNAMES=ids.tsv -DTABLE=ru.tsv -DOUT=StringIds.h -P StringIds.cmake
#
# A line of NAMES is "id<TAB>kName" or "id<TAB>kName<TAB>note"; lines starting
# with '#' are comments and empty lines are skipped. The build stops, naming
# the line, when a line is malformed, when the ids are not in ascending order
# (so an id named twice is caught too), when a name is used twice or when an
# id has no text in TABLE. The header depends on NAMES alone: editing a text
# in the tables leaves it, and everything built from it, untouched.

cmake_minimum_required(VERSION 3.25)

foreach(var NAMES TABLE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "StringIds.cmake needs -D${var}=...")
  endif()
endforeach()

# The ids that have a text in the table: "id<TAB>text" with a text that is not
# empty, the lines that the program's own parser keeps.
file(READ "${TABLE}" table)
# Only the ids matter here; brackets, semicolons and backslashes of the texts
# would upset the list of matches, so they are replaced.
foreach(c "[" "]" ";" "\\")
  string(REPLACE "${c}" "_" table "${table}")
endforeach()
string(REGEX MATCHALL "\n[0-9]+\t[^\r\n]" table_lines "\n${table}")
set(table_ids "")
foreach(match IN LISTS table_lines)
  # The table reads "0101" as 101.
  string(REGEX MATCH "0*([0-9]+)" id "${match}")
  list(APPEND table_ids "${CMAKE_MATCH_1}")
endforeach()

file(READ "${NAMES}" text)
set(body "")
set(comments "")
set(gap TRUE)  # a blank line (or the start) since the last constant
set(names "")
set(previous -1)
set(number 0)
string(LENGTH "${text}" left)
while(left GREATER 0)
  string(FIND "${text}" "\n" end)
  if(end EQUAL -1)
    set(line "${text}")
    set(text "")
  else()
    string(SUBSTRING "${text}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${text}" ${next} -1 text)
  endif()
  string(LENGTH "${text}" left)
  math(EXPR number "${number} + 1")
  set(where "${NAMES}:${number}")
  string(REGEX REPLACE "\r$" "" line "${line}")

  if(line STREQUAL "")
    set(comments "")
    set(gap TRUE)
    continue()
  endif()
  string(SUBSTRING "${line}" 0 1 first)
  if(first STREQUAL "#")
    string(REGEX REPLACE "^#[ ]?" "" comment "${line}")
    if(comment MATCHES "\\\\$")
      message(FATAL_ERROR "${where}: a comment must not end in a backslash")
    endif()
    string(APPEND comments "// ${comment}\n")
    continue()
  endif()

  # id, name and the optional note
  string(FIND "${line}" "\t" tab)
  if(tab EQUAL -1)
    message(FATAL_ERROR "${where}: expected \"id<TAB>name\", found \"${line}\"")
  endif()
  string(SUBSTRING "${line}" 0 ${tab} id)
  math(EXPR rest_start "${tab} + 1")
  string(SUBSTRING "${line}" ${rest_start} -1 rest)
  set(note "")
  string(FIND "${rest}" "\t" tab)
  if(tab EQUAL -1)
    set(name "${rest}")
  else()
    string(SUBSTRING "${rest}" 0 ${tab} name)
    math(EXPR note_start "${tab} + 1")
    string(SUBSTRING "${rest}" ${note_start} -1 note)
    if(note STREQUAL "")
      message(FATAL_ERROR "${where}: an empty note; leave out the tab before it")
    endif()
    if(note MATCHES "\\\\$")
      message(FATAL_ERROR "${where}: a note must not end in a backslash")
    endif()
  endif()

  if(NOT id MATCHES "^[1-9][0-9]*$" OR id GREATER 4294967295)
    message(FATAL_ERROR "${where}: \"${id}\" is not a string id (a decimal number from 1)")
  endif()
  if(NOT name MATCHES "^k[A-Z][A-Za-z0-9]*$")
    message(FATAL_ERROR "${where}: \"${name}\" is not a name like kSomeText")
  endif()
  if(NOT id GREATER previous)
    message(FATAL_ERROR "${where}: the id ${id} does not follow ${previous}; ids stay in ascending order and appear once")
  endif()
  list(FIND names "${name}" used)
  if(NOT used EQUAL -1)
    message(FATAL_ERROR "${where}: the name ${name} is given to an earlier id already")
  endif()
  list(FIND table_ids "${id}" known)
  if(known EQUAL -1)
    message(FATAL_ERROR "${where}: the id ${id} (${name}) has no text in ${TABLE}")
  endif()

  list(APPEND names "${name}")
  set(previous ${id})
  # The header keeps the groups of the file: a blank line before each, and
  # the comment right above a line.
  if(gap OR NOT comments STREQUAL "")
    string(APPEND body "\n${comments}")
    set(comments "")
    set(gap FALSE)
  endif()
  if(note STREQUAL "")
    string(APPEND body "inline constexpr unsigned ${name} = ${id};\n")
  else()
    string(APPEND body "inline constexpr unsigned ${name} = ${id};  // ${note}\n")
  endif()
endwhile()

set(header "// Generated from resources/strings/ids.tsv; do not edit.\n")
string(APPEND header "// The names of the string ids that the code uses (see LoadString).\n")
string(APPEND header "#pragma once\n\nnamespace tandrel::str {\n${body}\n}  // namespace tandrel::str\n")
file(WRITE "${OUT}.tmp" "${header}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
