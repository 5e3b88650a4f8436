# Runs one row of the matrix of continued runs (rows.cmake), in one of two
# modes.
#
# MODE continued (the default): the unbroken run (--days <days> --start-day
# 1) in <work>/unbroken, the first part (--days <first days> --start-day 1)
# in <work>/first and the part that continues it from the first part's end
# state (--days <days> --start-day <start day> --state ../first/<output>/)
# in <work>/continued, each the row's program on its control file in its
# folder; then compare_outputs --continued must find no difference between
# the unbroken and the continued output folder (and, with
# continued_<r>_water_balance, water_balance must find the first and the
# continued part's water accounts closed). A row with parts
# (continued_<r>_parts, the days the parts before the last end on) runs
# them one after the other, each continued from the one before: a middle
# one (in <work>/part<n>) is compared with an unbroken run that ends on its
# last day (in <work>/unbroken<n>), the last with the unbroken run.
#
# MODE threads: the row's first part on the valley grown to SIZE (default
# continued_<r>_threads_size, else 120x90: large enough that every cell
# loop is split; a row of slow daily steps may name a smaller valley that
# still gives every thread rows), once with each of
# THREADS (default "1;6"), in <work>/threads<n>. A first part of its own
# (edited, or ending where the continued part reads what it changed, e.g.
# right after a yearly update; or any at daily steps) runs as the row has
# it; the other hourly rows run one day, which passes every cell loop and a
# day's end. Every file the runs write must be the same to the byte
# (the diagnostics XML apart from its clock times).
#
#   cmake -DROW=<r> -DWORK_DIR=<folder> -DBIN_DIR=<build/apps> [-DMODE=threads] -P run_continued.cmake
cmake_minimum_required(VERSION 3.22)
foreach(var ROW WORK_DIR BIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_continued.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED MODE)
  set(MODE continued)
endif()
if(NOT MODE MATCHES "^(continued|threads)$")
  message(FATAL_ERROR "run_continued.cmake: MODE ${MODE} is neither continued nor threads")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/rows.cmake)

set(program orvanvzo64)
set(control basin.ctl)
set(output out)
set(days 4)
set(first_days 2)
set(start_day 3)
set(parts "")
foreach(setting program control output days first_days start_day parts)
  if(DEFINED continued_${ROW}_${setting})
    set(${setting} ${continued_${ROW}_${setting}})
  endif()
endforeach()
# Parts: the first ends on the first day listed, each later one starts the
# day after the one before ends.
if(parts)
  list(GET parts 0 first_days)
  set(before 0)
  foreach(ends IN LISTS parts)
    if(NOT ends MATCHES "^[0-9]+$" OR NOT ends GREATER before OR NOT ends LESS days)
      message(FATAL_ERROR "row ${ROW}: the parts end on rising days before day ${days}, not \"${parts}\"")
    endif()
    set(before ${ends})
  endforeach()
endif()
set(args ${continued_${ROW}_args})
# The command in front of the program (the thread count of MODE threads).
set(launch "")

# Applies "<text>=><replacement>" edits to a control file; an edit whose
# text is not found is an error (the generator changed under the row).
function(edit_control file)
  file(READ ${file} text)
  foreach(edit IN LISTS ARGN)
    string(FIND "${edit}" "=>" at)
    string(SUBSTRING "${edit}" 0 ${at} from)
    math(EXPR after "${at} + 2")
    string(SUBSTRING "${edit}" ${after} -1 to)
    string(REPLACE "[semi]" ";" from "${from}")
    string(REPLACE "[semi]" ";" to "${to}")
    string(REPLACE "\\n" "\n" from "${from}")
    string(REPLACE "\\n" "\n" to "${to}")
    string(FIND "${text}" "${from}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "row ${ROW}: ${file} has no \"${from}\" to edit")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# Writes grids "<file>=<value>[ <cell>=<value>]..." into `folder` (zone.asc read from there):
# zone.asc's header and nodata cells, `value` in every cell of the basin but the listed ones,
# which take their own. A cell is "@<n>", the generator's n-th ice cell (icefirn.asc's cells of 1
# counted row by row), or "@<n><rows>,<columns>" a cell that many rows down and columns right
# of it ("@1+0,+1"): a valley of any size has its ice cells and their neighbours in the basin.
# A value "<v0>,<v1>,...,<vn-1>" gives the basin's cell in data row r, column c (both from 1)
# v<(r + c) mod n>: every cell another value than its four neighbours (n > 1).
function(write_grids folder)
  file(STRINGS ${folder}/zone.asc lines)
  set(ice "")
  if(EXISTS ${folder}/icefirn.asc)
    file(STRINGS ${folder}/icefirn.asc ice_lines)
    set(row 0)
    foreach(line IN LISTS ice_lines)
      math(EXPR row "${row} + 1")
      if(row GREATER 6)
        string(REGEX REPLACE " +" ";" line "${line}")
        list(FIND line 1 column)
        while(NOT column EQUAL -1)
          math(EXPR ice_row "${row} - 6")
          list(APPEND ice "${ice_row},${column}")
          list(REMOVE_AT line ${column})
          list(INSERT line ${column} 0)
          list(FIND line 1 column)
        endwhile()
      endif()
    endforeach()
  endif()
  foreach(grid IN LISTS ARGN)
    string(REPLACE " " ";" cells "${grid}")
    list(POP_FRONT cells grid)
    string(FIND "${grid}" "=" at)
    string(SUBSTRING "${grid}" 0 ${at} name)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${grid}" ${after} -1 value)
    # The listed cells as "<row>,<column>=<value>", rows of the grid's text and columns from 0.
    set(places "")
    foreach(cell IN LISTS cells)
      if(NOT cell MATCHES "^@([1-9][0-9]*)(([+-][0-9]+),([+-][0-9]+))?=(.+)$")
        message(FATAL_ERROR "row ${ROW}: \"${cell}\" of grid ${name} is not @<n>[<rows>,<columns>]=<value>")
      endif()
      set(cell_value "${CMAKE_MATCH_5}")
      set(down 0)
      set(right 0)
      if(CMAKE_MATCH_2)
        set(down ${CMAKE_MATCH_3})
        set(right ${CMAKE_MATCH_4})
      endif()
      math(EXPR index "${CMAKE_MATCH_1} - 1")
      list(LENGTH ice ice_count)
      if(NOT index LESS ice_count)
        message(FATAL_ERROR "row ${ROW}: grid ${name} names ice cell ${CMAKE_MATCH_1}, ${folder} has ${ice_count}")
      endif()
      list(GET ice ${index} place)
      string(REPLACE "," ";" place "${place}")
      list(GET place 0 cell_row)
      list(GET place 1 cell_column)
      math(EXPR cell_row "${cell_row} + 6 + (${down})")
      math(EXPR cell_column "${cell_column} + (${right})")
      list(APPEND places "${cell_row},${cell_column}=${cell_value}")
    endforeach()
    set(text "")
    set(row 0)
    foreach(line IN LISTS lines)
      math(EXPR row "${row} + 1")
      if(row GREATER 6)
        string(REPLACE "-9999" "N" line "${line}")
        string(REGEX REPLACE "[0-9]+(\\.[0-9]+)?" "V" line "${line}")
        string(REPLACE " " ";" line "${line}")
        foreach(place IN LISTS places)
          string(REGEX MATCH "^([0-9]+),(-?[0-9]+)=(.+)$" place "${place}")
          if(CMAKE_MATCH_1 EQUAL row)
            set(column ${CMAKE_MATCH_2})
            set(old "")
            if(column GREATER -1)
              list(LENGTH line width)
              if(column LESS width)
                list(GET line ${column} old)
              endif()
            endif()
            if(NOT old STREQUAL "V")
              message(FATAL_ERROR "row ${ROW}: a listed cell of grid ${name} (row ${row} of its text, "
                                  "column ${column} from 0) is outside the basin")
            endif()
            list(REMOVE_AT line ${column})
            list(INSERT line ${column} "${CMAKE_MATCH_3}")
          endif()
        endforeach()
        if(value MATCHES ",")
          string(REPLACE "," ";" cycle "${value}")
          list(LENGTH cycle cycle_length)
          set(cells "")
          set(column 0)
          foreach(cell IN LISTS line)
            math(EXPR column "${column} + 1")
            if(cell STREQUAL "V")
              math(EXPR which "(${row} - 6 + ${column}) % ${cycle_length}")
              list(GET cycle ${which} cell)
            endif()
            list(APPEND cells "${cell}")
          endforeach()
          set(line "${cells}")
        endif()
        string(REPLACE ";" " " line "${line}")
        string(REPLACE "V" "${value}" line "${line}")
        string(REPLACE "N" "-9999" line "${line}")
      endif()
      string(APPEND text "${line}\n")
    endforeach()
    file(WRITE ${folder}/${name} "${text}")
  endforeach()
endfunction()

# Applies regular-expression edits "<expression>=><replacement>" to the
# station files (*.txt) the generator wrote into `folder`.
function(edit_stations folder)
  if(NOT ARGN)
    return()
  endif()
  file(GLOB stations ${folder}/*.txt)
  set(unmatched ${ARGN})
  foreach(station IN LISTS stations)
    file(READ ${station} text)
    foreach(edit IN LISTS ARGN)
      string(FIND "${edit}" "=>" at)
      string(SUBSTRING "${edit}" 0 ${at} from)
      math(EXPR after "${at} + 2")
      string(SUBSTRING "${edit}" ${after} -1 to)
      string(REPLACE "\\n" "\n" from "${from}")
      string(REPLACE "\\n" "\n" to "${to}")
      if(text MATCHES "${from}")
        list(REMOVE_ITEM unmatched "${edit}")
      endif()
      string(REGEX REPLACE "${from}" "${to}" text "${text}")
    endforeach()
    file(WRITE ${station} "${text}")
  endforeach()
  # An expression no station file matches edits nothing: the generator's
  # files changed under the row (or the valley's size moved them).
  foreach(edit IN LISTS unmatched)
    message(FATAL_ERROR "row ${ROW}: no station file in ${folder} matches \"${edit}\"")
  endforeach()
endfunction()

# Writes the folder, edits its control file and runs the program in it;
# `former`, when not empty, is the folder of the part it continues.
function(run_part name edits former)
  set(folder ${WORK_DIR}/${name})
  set(state "")
  if(former)
    set(state --state ../${former}/${output}/)
  endif()
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${BIN_DIR}/make_example_basin ${folder} ${args} ${ARGN} ${state} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_example_basin ${folder} ${args} ${ARGN} ${state} ended with ${status}")
  endif()
  write_grids(${folder} ${continued_${ROW}_grids})
  edit_stations(${folder} ${continued_${ROW}_station_edits})
  # A continued part reads its grids from the state folder.
  if(former)
    write_grids(${WORK_DIR}/${former}/${output} ${continued_${ROW}_grids})
  endif()
  edit_control(${folder}/${control} ${continued_${ROW}_edits} ${${edits}})
  execute_process(COMMAND ${launch} ${BIN_DIR}/${program} ${control} WORKING_DIRECTORY ${folder}
                  OUTPUT_FILE ${folder}/console.txt ERROR_FILE ${folder}/console.txt RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} ${control} in ${folder} ended with ${status}; see ${folder}/console.txt")
  endif()
endfunction()

# The files of a run's folder its program wrote or read, by relative name
# (console.txt, which names the build's time, left out).
function(run_files folder out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(REMOVE_ITEM files console.txt)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The digest of a file; of the diagnostics XML without the clock times of
# the run's start and end.
function(file_digest path out)
  get_filename_component(name ${path} NAME)
  if(name STREQUAL "Orvan_Diag.xml")
    file(READ ${path} text)
    string(REGEX REPLACE "Orvan (start|finished) at [0-9T:-]+" "Orvan \\1 at" text "${text}")
    string(SHA256 digest "${text}")
  else()
    file(SHA256 ${path} digest)
  endif()
  set(${out} ${digest} PARENT_SCOPE)
endfunction()

# MODE threads: the same run at every thread count, then file by file.
function(compare_thread_counts)
  set(size 120x90)
  if(DEFINED continued_${ROW}_threads_size)
    set(size ${continued_${ROW}_threads_size})
  endif()
  if(DEFINED SIZE)
    set(size ${SIZE})
  endif()
  set(counts 1 6)
  if(DEFINED THREADS)
    set(counts ${THREADS})
  endif()
  set(run_days ${first_days})
  if(NOT "--daily" IN_LIST args AND NOT DEFINED continued_${ROW}_first_edits
     AND NOT DEFINED continued_${ROW}_continued_edits AND NOT DEFINED continued_${ROW}_first_days AND NOT parts)
    set(run_days 1)
  endif()
  foreach(count IN LISTS counts)
    set(launch ${CMAKE_COMMAND} -E env OMP_NUM_THREADS=${count})
    run_part(threads${count} continued_${ROW}_first_edits "" --days ${run_days} --start-day 1 --size ${size})
  endforeach()
  list(GET counts 0 reference)
  run_files(${WORK_DIR}/threads${reference} reference_files)
  list(LENGTH reference_files file_count)
  foreach(count IN LISTS counts)
    run_files(${WORK_DIR}/threads${count} files)
    if(NOT files STREQUAL reference_files)
      message(FATAL_ERROR "row ${ROW}: ${count} threads wrote other files than ${reference}:\n"
                          "${reference}: ${reference_files}\n${count}: ${files}")
    endif()
    set(differing "")
    foreach(name IN LISTS files)
      file_digest(${WORK_DIR}/threads${reference}/${name} expected)
      file_digest(${WORK_DIR}/threads${count}/${name} got)
      if(NOT got STREQUAL expected)
        list(APPEND differing ${name})
      endif()
    endforeach()
    if(differing)
      execute_process(COMMAND ${BIN_DIR}/compare_outputs ${WORK_DIR}/threads${reference}/${output}
                              ${WORK_DIR}/threads${count}/${output} OUTPUT_VARIABLE comparison)
      string(REGEX REPLACE "[^\n]*: all [0-9]+ values agree\n" "" comparison "${comparison}")
      string(REPLACE ";" "\n  " differing "${differing}")
      message(FATAL_ERROR "row ${ROW}: ${count} threads give other bytes than ${reference} (files in ${WORK_DIR}):\n"
                          "  ${differing}\nthe output folders value by value, where they differ:\n${comparison}")
    endif()
  endforeach()
  string(REPLACE ";" " and " counts "${counts}")
  message(STATUS "row ${ROW}: ${file_count} files the same at ${counts} threads (${size} cells, days 1 to ${run_days})")
endfunction()

# compare_outputs --continued: the continued part's output folder against
# the unbroken run's over the days the part covers.
function(compare_continued unbroken continued)
  execute_process(COMMAND ${BIN_DIR}/compare_outputs --continued ${WORK_DIR}/${unbroken}/${output}
                          ${WORK_DIR}/${continued}/${output}
                  OUTPUT_FILE ${WORK_DIR}/${continued}_comparison.txt RESULT_VARIABLE status)
  file(READ ${WORK_DIR}/${continued}_comparison.txt comparison)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "row ${ROW}: the ${continued} run differs from the unbroken one (files in ${WORK_DIR}):\n"
                        "${comparison}")
  endif()
  message(STATUS "${continued}: ${comparison}")
endfunction()

# water_balance on a part's folder: its own water account must close
# (exit 0), a row with continued_<r>_water_balance set.
function(require_closed_account part)
  if(NOT continued_${ROW}_water_balance)
    return()
  endif()
  execute_process(COMMAND ${BIN_DIR}/water_balance . ${control} WORKING_DIRECTORY ${WORK_DIR}/${part}
                  OUTPUT_VARIABLE account ERROR_VARIABLE account RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "row ${ROW}: the water account of the ${part} run does not close (water_balance ended with "
                        "${status}):\n${account}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
if(MODE STREQUAL "threads")
  compare_thread_counts()
  return()
endif()
run_part(unbroken continued_${ROW}_unbroken_edits "" --days ${days} --start-day 1)
run_part(first continued_${ROW}_first_edits "" --days ${first_days} --start-day 1)
set(former first)
if(parts)
  # Every later part but the last continues the one before it and is
  # compared with the unbroken run that ends on its last day.
  list(SUBLIST parts 1 -1 middle)
  set(part 1)
  foreach(ends IN LISTS middle)
    math(EXPR part "${part} + 1")
    math(EXPR starts "${first_days} + 1")
    run_part(part${part} continued_${ROW}_continued_edits ${former} --days ${ends} --start-day ${starts})
    run_part(unbroken${part} continued_${ROW}_unbroken_edits "" --days ${ends} --start-day 1)
    compare_continued(unbroken${part} part${part})
    set(first_days ${ends})
    set(former part${part})
  endforeach()
  math(EXPR start_day "${first_days} + 1")
endif()
run_part(continued continued_${ROW}_continued_edits ${former} --days ${days} --start-day ${start_day})
compare_continued(unbroken continued)
require_closed_account(first)
require_closed_account(continued)
