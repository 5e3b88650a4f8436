# Checks the coverage table of the continued runs (coverage.cmake) against
# the matrix (rows.cmake) and against the sources:
#   - every entry names at least one row, and every row it names is in
#     continued_rows and not disabled;
#   - every method and kind the sources enumerate (the enumerations listed
#     in `enumerations` below), every module name and every control-file
#     section the sources name has an entry, so that a new method or section
#     without a row of its own fails here;
#   - no key is listed twice.
# Each failure is one line "continued coverage: ..."; the script fails when
# there is one.
#
#   cmake -DSOURCE_DIR=<checkout> [-DTABLE=<coverage.cmake>] [-DROWS=<rows.cmake>] -P check_coverage.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_coverage.cmake: SOURCE_DIR is not set")
endif()
if(NOT DEFINED TABLE)
  set(TABLE ${CMAKE_CURRENT_LIST_DIR}/coverage.cmake)
endif()
if(NOT DEFINED ROWS)
  set(ROWS ${CMAKE_CURRENT_LIST_DIR}/rows.cmake)
endif()
include(${ROWS})
include(${TABLE})

# "<file>|<enumeration>|<key prefix>": the key of an enumerator is the
# prefix and its number, or its name when it has none.
set(enumerations
    "snow/snow_method.h|SnowMethod|snow method"
    "snow/snow_method.h|PermafrostMethod|permafrost method"
    "snow/glacier_kernels.h|GlacierMethod|glacier method"
    "evapo/interception_method.h|InterceptionMethod|interception method"
    "evapo/etpetr_kernels.h|Method|evapotranspiration method"
    "evapo/expokorr.h|Method|radiation correction method"
    "meteo/interpolation_method.h|InterpolationMethod|interpolation method"
    "unsatzone/unsatzon_parameters.h|UnsatzonMethod|soil-water methode"
    "unsatzone/soil_heat.h|HeatTransferMethod|heat transfer"
    "unsatzone/lake_kernels.h|LakeInitMethod|lake initialization method"
    "lateral/gwflow.h|GroundwaterSolver|groundwater method"
    "lateral/surfrout_kernels.h|SurfaceFlowMethod|surface routing method"
    "lateral/siltingup.h|SealingMethod|sealing method"
    "topmodel/bodenmod_kernels.h|SoilMethod|orvanvco64 soil method"
    "topmodel/bodenmod.h|LakeMethod|orvanvco64 lake method"
    "routing/stretch_setup.h|ChannelKind|routing channel"
    "routing/stretch_setup.h|InflowMode|routing inflow"
    "routing/abstraction.h|AbstractionMode|routing abstraction")

set(failures "")
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

# The keys the sources ask for.
set(wanted "")
foreach(entry IN LISTS enumerations)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 name)
  list(GET parts 2 prefix)
  if(NOT EXISTS ${SOURCE_DIR}/${file})
    fail("${file} is gone: where is enum class ${name} now?")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${file} text)
  # Comments out first: they may hold braces and commas.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCH "enum class ${name}( *: *[A-Za-z_:]+)? *{[^}]*}" found "${text}")
  if(NOT found)
    fail("${file} has no enum class ${name}")
    continue()
  endif()
  string(REGEX REPLACE "^[^{]*{" "" body "${found}")
  string(REPLACE "}" "" body "${body}")
  string(REPLACE "," ";" members "${body}")
  foreach(member IN LISTS members)
    string(STRIP "${member}" member)
    if(member STREQUAL "")
      continue()
    endif()
    if(member MATCHES "= *(-?[0-9]+)$")
      set(key "${prefix} ${CMAKE_MATCH_1}")
    else()
      string(REGEX REPLACE " *=.*" "" key "${member}")
      set(key "${prefix} ${key}")
    endif()
    list(APPEND wanted "${key}")
  endforeach()
endforeach()
file(READ ${SOURCE_DIR}/frame/grid_names.h names)
string(REGEX MATCH "namespace modulename {[^}]*}" modules "${names}")
string(REGEX MATCHALL "= \"[A-Za-z_]+\"" modules "${modules}")
foreach(module IN LISTS modules)
  string(REGEX REPLACE "= \"([A-Za-z_]+)\"" "module \\1" key "${module}")
  list(APPEND wanted "${key}")
endforeach()

# Every control-file section the sources name ("[<name>]" in a string).
file(GLOB_RECURSE sources ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/frame/*.cpp ${SOURCE_DIR}/frame/*.h
     ${SOURCE_DIR}/settings/*.cpp ${SOURCE_DIR}/settings/*.h ${SOURCE_DIR}/tables/*.cpp ${SOURCE_DIR}/tables/*.h
     ${SOURCE_DIR}/meteo/*.cpp ${SOURCE_DIR}/meteo/*.h ${SOURCE_DIR}/evapo/*.cpp ${SOURCE_DIR}/evapo/*.h
     ${SOURCE_DIR}/snow/*.cpp ${SOURCE_DIR}/snow/*.h ${SOURCE_DIR}/unsatzone/*.cpp ${SOURCE_DIR}/unsatzone/*.h
     ${SOURCE_DIR}/lateral/*.cpp ${SOURCE_DIR}/lateral/*.h ${SOURCE_DIR}/routing/*.cpp ${SOURCE_DIR}/routing/*.h
     ${SOURCE_DIR}/topmodel/*.cpp ${SOURCE_DIR}/topmodel/*.h ${SOURCE_DIR}/output/*.cpp ${SOURCE_DIR}/output/*.h)
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "\"\\[[A-Za-z_0-9]+\\]\"")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "\"\\[[A-Za-z_0-9]+\\]\"" sections "${line}")
    foreach(section IN LISTS sections)
      string(REGEX REPLACE "\"\\[([A-Za-z_0-9]+)\\]\"" "\\1" name "${section}")
      set(key "section ${name}")
      # A module's section is the module's entry.
      if(NOT key IN_LIST wanted AND NOT "module ${name}" IN_LIST wanted)
        list(APPEND wanted "${key}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The table's entries.
set(listed "")
foreach(entry IN LISTS continued_coverage)
  string(REPLACE "|" ";" parts "${entry}")
  list(LENGTH parts count)
  if(NOT count EQUAL 3)
    fail("entry \"${entry}\" is not \"<key> | <rows> | <what>\"")
    continue()
  endif()
  list(GET parts 0 key)
  list(GET parts 1 rows)
  list(GET parts 2 what)
  string(STRIP "${key}" key)
  string(STRIP "${rows}" rows)
  string(STRIP "${what}" what)
  if(key IN_LIST listed)
    fail("${key}: listed twice")
  endif()
  list(APPEND listed "${key}")
  if(rows STREQUAL "")
    fail("${key}: no row covers it (${what})")
    continue()
  endif()
  string(REPLACE " " ";" rows "${rows}")
  foreach(row IN LISTS rows)
    if(row STREQUAL "")
      continue()
    endif()
    if(NOT row IN_LIST continued_rows)
      fail("${key}: row ${row} is not in the matrix")
    elseif(continued_${row}_disabled)
      fail("${key}: row ${row} is disabled (${continued_${row}_disabled})")
    endif()
  endforeach()
endforeach()
foreach(key IN LISTS wanted)
  if(NOT key IN_LIST listed)
    fail("${key}: the sources have it, the table has no entry")
  endif()
endforeach()

if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "continued coverage: ${count} problems:\n  ${text}")
endif()
list(LENGTH listed count)
message(STATUS "continued coverage: ${count} entries, each with its rows")
