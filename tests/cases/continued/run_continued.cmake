# Runs one row of the matrix of continued runs (rows.cmake): the unbroken
# run (--days <days> --start-day 1) in <work>/unbroken, the first part
# (--days <first days> --start-day 1) in <work>/first and the part that
# continues it from the first part's end state (--days <days> --start-day
# <start day> --state ../first/<output>/) in <work>/continued, each the
# row's program on its control file in its folder; then compare_outputs
# --continued must find no difference between the unbroken and the
# continued output folder.
#
#   cmake -DROW=<r> -DWORK_DIR=<folder> -DBIN_DIR=<build/apps> -P run_continued.cmake
cmake_minimum_required(VERSION 3.22)
foreach(var ROW WORK_DIR BIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_continued.cmake: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/rows.cmake)

set(program orvanvzo64)
set(control basin.ctl)
set(output out)
set(days 4)
set(first_days 2)
set(start_day 3)
foreach(setting program control output days first_days start_day)
  if(DEFINED continued_${ROW}_${setting})
    set(${setting} ${continued_${ROW}_${setting}})
  endif()
endforeach()
set(args ${continued_${ROW}_args})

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

# Writes grids "<file>=<value>" into `folder` (zone.asc read from there): zone.asc's header and
# nodata cells, `value` in every cell of the basin.
function(write_grids folder)
  file(STRINGS ${folder}/zone.asc lines)
  foreach(grid IN LISTS ARGN)
    string(FIND "${grid}" "=" at)
    string(SUBSTRING "${grid}" 0 ${at} name)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${grid}" ${after} -1 value)
    set(text "")
    set(row 0)
    foreach(line IN LISTS lines)
      math(EXPR row "${row} + 1")
      if(row GREATER 6)
        string(REPLACE "-9999" "N" line "${line}")
        string(REGEX REPLACE "[0-9]+(\\.[0-9]+)?" "${value}" line "${line}")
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
  foreach(station IN LISTS stations)
    file(READ ${station} text)
    foreach(edit IN LISTS ARGN)
      string(FIND "${edit}" "=>" at)
      string(SUBSTRING "${edit}" 0 ${at} from)
      math(EXPR after "${at} + 2")
      string(SUBSTRING "${edit}" ${after} -1 to)
      string(REPLACE "\\n" "\n" from "${from}")
      string(REPLACE "\\n" "\n" to "${to}")
      string(REGEX REPLACE "${from}" "${to}" text "${text}")
    endforeach()
    file(WRITE ${station} "${text}")
  endforeach()
endfunction()

# Writes the folder, edits its control file and runs the program in it.
function(run_part name edits)
  set(folder ${WORK_DIR}/${name})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${BIN_DIR}/make_example_basin ${folder} ${args} ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_example_basin ${folder} ${args} ${ARGN} ended with ${status}")
  endif()
  write_grids(${folder} ${continued_${ROW}_grids})
  edit_stations(${folder} ${continued_${ROW}_station_edits})
  # The continued part reads its grids from the state folder.
  if(name STREQUAL "continued")
    write_grids(${WORK_DIR}/first/${output} ${continued_${ROW}_grids})
  endif()
  edit_control(${folder}/${control} ${continued_${ROW}_edits} ${${edits}})
  execute_process(COMMAND ${BIN_DIR}/${program} ${control} WORKING_DIRECTORY ${folder}
                  OUTPUT_FILE ${folder}/console.txt ERROR_FILE ${folder}/console.txt RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} ${control} in ${folder} ended with ${status}; see ${folder}/console.txt")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run_part(unbroken continued_${ROW}_unbroken_edits --days ${days} --start-day 1)
run_part(first continued_${ROW}_first_edits --days ${first_days} --start-day 1)
run_part(continued continued_${ROW}_continued_edits --days ${days} --start-day ${start_day} --state ../first/${output}/)
execute_process(COMMAND ${BIN_DIR}/compare_outputs --continued ${WORK_DIR}/unbroken/${output}
                        ${WORK_DIR}/continued/${output}
                OUTPUT_FILE ${WORK_DIR}/comparison.txt RESULT_VARIABLE status)
file(READ ${WORK_DIR}/comparison.txt comparison)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "row ${ROW}: the continued run differs from the unbroken one (files in ${WORK_DIR}):\n"
                      "${comparison}")
endif()
message(STATUS "${comparison}")
