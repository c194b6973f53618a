# Manual pages made from the programs' own help text, so the page and
# `PROGRAM help` never disagree. Run with cmake -P:
#
#   cmake -DMODE=generate -DPROGRAM=path/to/kelvo -DNAME=kelvo -DSUMMARY="..."
#         -DVERSION=0.1.0 [-DSEE_ALSO=kelvo_cipher,kelvo_vtoken] [-DLOCALE=en_US.UTF-8]
#         -DOUTPUT=kelvo.1 -P KelvoManPage.cmake
#       Runs `PROGRAM help`, writes the roff page OUTPUT (UTF-8, section 1) and
#       then checks it as below.
#   cmake -DMODE=check -DPROGRAM=path/to/kelvo -DNAME=kelvo [-DLOCALE=...]
#         -DPAGE=kelvo.1[.gz] -P KelvoManPage.cmake
#       Fails when a command the help lists, or any other line of the help, is
#       missing from the page (a page of another build, or edited by hand).
#
# The help is printed under LOCALE (LC_ALL; LANGUAGE and LC_MESSAGES
# removed), C.UTF-8 when it is not given: never under the locale of the
# machine that builds. A Russian LOCALE (ru_*) also gives the page Russian
# section headings.
#
# The help goes into the page as preformatted text: the help is laid out in
# columns. Help lines that are headings (all capitals, or ending with a colon)
# become subsection headings; the lines that show how the program is called
# (after "Использование:"/"Usage:", or "  NAME ..." under a heading) also make
# the SYNOPSIS. roff needs backslashes, minus signs, apostrophes, grave
# accents, and dots and apostrophes at the start of a line escaped.
cmake_minimum_required(VERSION 3.25)

foreach(required MODE PROGRAM NAME)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "KelvoManPage: ${required} is not set")
  endif()
endforeach()

# The program's help text, with the trailing newline removed.
if(NOT DEFINED LOCALE OR LOCALE STREQUAL "")
  set(LOCALE C.UTF-8)
endif()

function(kelvo_read_help out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LANGUAGE --unset=LC_MESSAGES "LC_ALL=${LOCALE}"
            "${PROGRAM}" help
    OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "KelvoManPage: `${PROGRAM} help` failed (${status}): ${errors}")
  endif()
  string(REGEX REPLACE "\n+$" "" help "${help}")
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# Splits TEXT at newlines into the variables <prefix>_COUNT and <prefix>_<i>.
# Not a CMake list: help lines hold semicolons and unbalanced brackets.
function(kelvo_split_lines text prefix)
  set(count 0)
  while(1)
    string(FIND "${text}" "\n" at)
    if(at EQUAL -1)
      set(${prefix}_${count} "${text}" PARENT_SCOPE)
      math(EXPR count "${count} + 1")
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${at} line)
    math(EXPR next "${at} + 1")
    string(SUBSTRING "${text}" ${next} -1 text)
    set(${prefix}_${count} "${line}" PARENT_SCOPE)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()

# One line of text as roff text.
function(kelvo_roff_escape line out)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  string(REPLACE "'" "\\(aq" line "${line}")
  string(REPLACE "`" "\\(ga" line "${line}")
  # A dot at the start of a line starts a request (apostrophes are escaped
  # above already).
  if(line MATCHES "^\\.")
    set(line "\\&${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# A help line that is a heading: no indentation and all capitals ("USAGE",
# "EXIT CODES"), or one word and a colon ("Команды:"; a sentence that ends
# with a colon is text).
function(kelvo_is_heading line out)
  if(line MATCHES "^[A-Z][A-Z ]*$" OR line MATCHES "^[^ ]+:$")
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# The text a reader sees in a page: requests dropped (heading texts kept),
# escapes resolved, blanks collapsed; one line per output line.
function(kelvo_page_text page out)
  kelvo_split_lines("${page}" roff)
  set(text "\n")
  math(EXPR last "${roff_COUNT} - 1")
  foreach(i RANGE ${last})
    set(line "${roff_${i}}")
    if(line MATCHES "^\\.(SH|SS) +(.*)$")
      set(line "${CMAKE_MATCH_2}")
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" line "${line}")
    elseif(line MATCHES "^[.']")
      continue()
    endif()
    string(REPLACE "\\&" "" line "${line}")
    string(REGEX REPLACE "\\\\f[BIRP]" "" line "${line}")
    string(REPLACE "\\-" "-" line "${line}")
    string(REPLACE "\\(aq" "'" line "${line}")
    string(REPLACE "\\(ga" "`" line "${line}")
    string(REPLACE "\\e" "\\" line "${line}")
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    string(STRIP "${line}" line)
    string(APPEND text "${line}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands the help lists: the words after "NAME " in the lines that show
# a call ("  kelvo_vtoken init ..."), and the first words of the lines of a
# "Команды:"/"Commands:" block up to its blank line ("  readers", "  --version").
function(kelvo_help_commands help out)
  kelvo_split_lines("${help}" line)
  set(commands "")
  set(in_block 0)
  math(EXPR last "${line_COUNT} - 1")
  foreach(i RANGE ${last})
    set(l "${line_${i}}")
    if(l MATCHES "^(Команды|Commands|COMMANDS):?$")
      set(in_block 1)
      continue()
    endif()
    if(l STREQUAL "")
      set(in_block 0)
    endif()
    if(l MATCHES "^  ${NAME} ([a-z-]+)")
      list(APPEND commands "${CMAKE_MATCH_1}")
    elseif(in_block AND l MATCHES "^  ([a-z-][a-z-]*)")
      list(APPEND commands "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES commands)
  set(${out} "${commands}" PARENT_SCOPE)
endfunction()

function(kelvo_check_page help page_file)
  if(page_file MATCHES "\\.gz$")
    execute_process(COMMAND gzip -dc "${page_file}" OUTPUT_VARIABLE page RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "KelvoManPage: cannot unpack ${page_file}")
    endif()
  else()
    file(READ "${page_file}" page)
  endif()
  kelvo_page_text("${page}" text)
  set(problems "")

  kelvo_help_commands("${help}" commands)
  if(commands STREQUAL "")
    string(APPEND problems "  the help of ${NAME} lists no commands\n")
  endif()
  foreach(command IN LISTS commands)
    # A command of the help is a line of the page that begins with it,
    # on its own or after the program's name (commands are [a-z-]+, no
    # regular expression characters).
    if(NOT text MATCHES "\n(${NAME} )?${command}( [^\n]*)?\n")
      string(APPEND problems "  command \"${command}\" is missing\n")
    endif()
  endforeach()

  kelvo_split_lines("${help}" line)
  math(EXPR last "${line_COUNT} - 1")
  foreach(i RANGE ${last})
    string(REGEX REPLACE "[ \t]+" " " l "${line_${i}}")
    string(STRIP "${l}" l)
    if(l STREQUAL "")
      continue()
    endif()
    string(FIND "${text}" "\n${l}\n" at)
    if(at EQUAL -1)
      string(APPEND problems "  help line missing or changed: ${l}\n")
    endif()
  endforeach()

  if(NOT problems STREQUAL "")
    message(FATAL_ERROR "KelvoManPage: ${page_file} does not match `${NAME} help`:\n${problems}")
  endif()
endfunction()

kelvo_read_help(help)

if(MODE STREQUAL "generate")
  foreach(required SUMMARY VERSION OUTPUT)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "KelvoManPage: ${required} is not set")
    endif()
  endforeach()
  if(LOCALE MATCHES "^ru")
    set(heading_name "НАЗВАНИЕ")
    set(heading_synopsis "СИНТАКСИС")
    set(heading_description "ОПИСАНИЕ")
    set(heading_see_also "СМОТРИТЕ ТАКЖЕ")
  else()
    set(heading_name "NAME")
    set(heading_synopsis "SYNOPSIS")
    set(heading_description "DESCRIPTION")
    set(heading_see_also "SEE ALSO")
  endif()
  string(TOUPPER "${NAME}" title)
  kelvo_roff_escape("${NAME}" name_roff)
  kelvo_roff_escape("${SUMMARY}" summary_roff)
  set(page ".\\\" -*- coding: UTF-8 -*-\n")
  string(APPEND page ".\\\" Made at build time from `${NAME} help`; edit the help text, not this page.\n")
  string(APPEND page ".TH \"${title}\" 1 \"\" \"${NAME} ${VERSION}\" \"Kelvo Cipher\"\n")
  string(APPEND page ".SH \"${heading_name}\"\n${name_roff} \\- ${summary_roff}\n")

  kelvo_split_lines("${help}" line)
  math(EXPR last "${line_COUNT} - 1")

  # SYNOPSIS: the first block of call lines.
  set(synopsis "")
  set(in_usage 0)
  foreach(i RANGE ${last})
    set(l "${line_${i}}")
    if(l MATCHES "^(Использование: |Usage: |  )(${NAME}( .*)?)$")
      kelvo_roff_escape("${CMAKE_MATCH_3}" rest)
      string(APPEND synopsis "\\fB${name_roff}\\fR${rest}\n")
      set(in_usage 1)
    elseif(in_usage)
      break()
    endif()
  endforeach()
  if(synopsis STREQUAL "")
    message(FATAL_ERROR "KelvoManPage: the help of ${NAME} shows no call line for the SYNOPSIS")
  endif()
  string(APPEND page ".SH \"${heading_synopsis}\"\n.nf\n${synopsis}.fi\n")

  # DESCRIPTION: the whole help, preformatted, its headings as subsections.
  string(APPEND page ".SH \"${heading_description}\"\n.nf\n")
  foreach(i RANGE ${last})
    set(l "${line_${i}}")
    kelvo_is_heading("${l}" heading)
    if(heading)
      kelvo_roff_escape("${l}" l)
      string(APPEND page ".fi\n.SS \"${l}\"\n.nf\n")
    elseif(l STREQUAL "")
      string(APPEND page ".sp\n")
    else()
      kelvo_roff_escape("${l}" l)
      string(APPEND page "${l}\n")
    endif()
  endforeach()
  string(APPEND page ".fi\n")

  if(DEFINED SEE_ALSO AND NOT SEE_ALSO STREQUAL "")
    set(refs "")
    string(REPLACE "," ";" SEE_ALSO "${SEE_ALSO}")
    foreach(ref IN LISTS SEE_ALSO)
      kelvo_roff_escape("${ref}" ref)
      list(APPEND refs "\\fB${ref}\\fR(1)")
    endforeach()
    list(JOIN refs ", " refs)
    string(APPEND page ".SH \"${heading_see_also}\"\n${refs}\n")
  endif()

  file(WRITE "${OUTPUT}.tmp" "${page}")
  kelvo_check_page("${help}" "${OUTPUT}.tmp")
  # Installed pages are compressed (gzip -n: no name or time stamp inside,
  # so the package is the same on every build).
  execute_process(COMMAND gzip -9nc "${OUTPUT}.tmp" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "KelvoManPage: gzip failed for ${OUTPUT}")
  endif()
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
elseif(MODE STREQUAL "check")
  if(NOT DEFINED PAGE)
    message(FATAL_ERROR "KelvoManPage: PAGE is not set")
  endif()
  kelvo_check_page("${help}" "${PAGE}")
  message(STATUS "${PAGE} matches `${NAME} help`")
else()
  message(FATAL_ERROR "KelvoManPage: MODE must be generate or check")
endif()
