# The matrix of continued runs: one row per configuration that carries
# state. Each row runs the unbroken period and the same period in two parts
# (run_continued.cmake); the continued part must give what the unbroken run
# gives, file by file (compare_outputs --continued).
#
# Per row <r>:
#   continued_<r>_args         the generator's arguments (make_example_basin)
#   continued_<r>_program      the program (default orvanvzo64)
#   continued_<r>_control      its control file (default basin.ctl)
#   continued_<r>_output       the output folder compared (default out)
#   continued_<r>_days         the unbroken run's days (default 4)
#   continued_<r>_first_days   the first part's days (default 2)
#   continued_<r>_start_day    the continued part's first day (default 3)
#   continued_<r>_edits        edits of the control file in every folder,
#                              "<text>=><replacement>" ("[semi]" for ";")
#   continued_<r>_unbroken_edits  edits of the unbroken run's control file alone
#   continued_<r>_first_edits  edits of the first part's control file alone
#   continued_<r>_continued_edits  edits of the continued part's alone
#   continued_<r>_station_edits  regular-expression edits of the station files
#                              (*.txt), "<expression>=><replacement>"
#   continued_<r>_grids        grids "<file>=<value>" written into every folder
#                              (zone.asc's cells of the basin set to value)
#   continued_<r>_disabled     a reason: the row is registered but skipped
#   continued_<r>_parts        the days the parts before the last end on
#                              (e.g. "2 3": days 1-2, 3, 4-<days>), each
#                              continued from the one before; instead of
#                              first_days and start_day
set(continued_rows whole heat complete connected daylight canopy_snow landuse lake topmodel changing_delays tracers
    irrigation irrigation_daily pumped_tracers canopy_tracers glacier_tracers sealing sealing_subintervals
    glacier_update
    glacier_update_daily permafrost snow_method_5 snow_method_6 snow_method_7 snow_method_8
    snow_method_9 snow_method_12 snow_method_14 year_end new_year
    layered_snow year_end_topmodel glacier_update_energy)

# a. The whole valley's vertical model split at midnight.
set(continued_whole_args --whole)

# b. With heat transfer: the soil temperature stack is carried.
set(continued_heat_args --whole --heat)

# c. The complete valley: groundwater, surface routing, a reservoir.
set(continued_complete_args --complete)

# d. Two reservoirs joined by a hydraulic connection: the level drives it.
set(continued_connected_args --complete --connected)

# e. Split at noon: the open daylight sums of evapotranspiration, the day's
#    statistics and the end-state grids written at 11:00.
set(continued_daylight_args --whole)
set(continued_daylight_start_day 2)
set(continued_daylight_first_edits "23      end hour=>11      end hour")
set(continued_daylight_continued_edits "0       start hour=>12      start hour")

# f. Interception with snow on the canopy (method 21: the crowns' energy
#    balance of 31 needs an energy-balance snow model): its stack of recent
#    temperatures, snow load, age and albedo.
set(continued_canopy_snow_args --whole --canopy-snow)

# g. The radiation correction every 5th step, land-use parameters that
#    change during the run, a balance vegetation period and the temperature
#    summed over it (write code 1005).
set(continued_landuse_args --whole)
set(continued_landuse_edits
    "1       computed every n-th step=>5       computed every n-th step"
    "JulDays = 1 366[semi]\n Albedo = 0.2 0.2[semi] rsc = 60 60[semi] LAI = 3 3[semi] Z0 = 0.1 0.1[semi] VCF = 0.9 0.9[semi]\n RootDepth = 0.5 0.5[semi] AltDep = 0 0[semi]=>JulDays = 1 120 126 366[semi]\n Albedo = 0.2 0.2 0.25 0.25[semi] rsc = 60 60 50 50[semi] LAI = 2 2 4 4[semi] Z0 = 0.1 0.1 0.1 0.1[semi] VCF = 0.9 0.9 0.9 0.9[semi]\n RootDepth = 0.5 0.5 0.5 0.5[semi] AltDep = 0 0 0 0[semi]\n StartVegetationPeriodForBalance = 100[semi] StopVegetationPeriodForBalance = 250[semi] JDVegetationWriteForBalance = 123[semi]"
    "temperature.bin   result grid\n5       write code=>temperature.bin   result grid\n1005    write code")
# Carried: the radiation correction's grids and step count, the
# vegetation-period counters and the open sums (carried_state.bin); the
# land-use parameters of day d - 1 are filled again from the table.

# h. A lake on the valley floor instead of the outlet's reservoir.
set(continued_lake_args --complete --lake)

# j. The complete valley with tracer one (1 in every input and store) and
#    tracer two (non-evaporating, an input that varies from cell to cell):
#    the tracer in every store is carried.
set(continued_tracers_args --complete --two-tracers)

# i. orvanvco64 on the valley: its soil model's state, snow and routing.
set(continued_topmodel_args --valley)
set(continued_topmodel_program orvanvco64)
set(continued_topmodel_control basin_topmodel.ctl)
set(continued_topmodel_output out_topmodel)
# Carried: the soil model's six state grids (read mode 1), the soil storage
# (variable grid, read code 1) and the available soil moisture the land-use
# update rescales with the root depth (standard grid written at the end).

# j. The complete valley with three routing sub-intervals a step: its
#    channels' delays change with the flow, and the state carries where
#    each delay line's water ends.
set(continued_changing_delays_args --complete)
set(continued_changing_delays_edits "10 1000 10 1 =>10 1000 10 3 ")

# k. The complete valley irrigated from surface water: the river water the
#    routing still owes, the river's and the reservoirs' offers for the next
#    step ("[routing_irrigation]" of the state file) and the demand events
#    running on (the irrigation's amounts of the step before, carried).
set(continued_irrigation_args --complete --irrigation)

# l. The same at daily steps (24 routing sub-intervals a step): the river
#    water held for the next day's irrigation is carried.
set(continued_irrigation_daily_args --complete --daily --irrigation)

# m. The complete valley irrigated from groundwater with both tracers: the
#    value the pump gives the fields in the continued run's first step is
#    the former part's (carried).
#    Tracer two starts at 2 in the groundwater, so the value at the table
#    changes from step to step.
set(continued_pumped_tracers_args --complete --irrigation --origin 1 --two-tracers)
set(continued_pumped_tracers_edits "soilini = 0 gwini = 0=>soilini = 0 gwini = 2")

# n. Both tracers under snowy crowns: the tracer the crowns' snow holds is
#    carried with it.
set(continued_canopy_tracers_args --whole --canopy-snow --two-tracers)

# o. Both tracers with dynamic glaciers on the valley's two ice cells (each
#    its own glacier: the codes are the zones'): the glaciers' firn, mass
#    balances and snow are read back from the first part's files, the
#    tracer of their snow is carried.
set(continued_glacier_tracers_args --whole --two-tracers)
set(continued_glacier_tracers_edits
    "7       number of standard grids=>8       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc GlacierizedCells 0\nzone.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic"
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\nqsnowonglac.txt 0\n0 read grid parameter\n3 3200 1.8\n30 9\n28.5 1.36 1 0\nfirnstack.asc\n3\nfirnstat.txt 0\nmb.asc\n3\noldmb.asc\n3\nmbstat1.txt 0\nmbstat2.txt 0\n1 debris scaling\nsnowglac.txt 0\nsolid.asc\n3\nliquid.asc\n3\ntotal.asc\n3\nmelt.asc\n0\nsurf.asc\n0\nstemp.asc\n0\nevap.asc\n0\n1000 0.25\n")
set(continued_glacier_tracers_continued_edits "0 read grid parameter=>1 read grid parameter")

# The soil sealing on (the meadow tilled, a low infiltration capacity from
# the start) with both tracers: its rain pause, kinetic energy, disposition
# and time since tillage are carried.
set(continued_sealing_args --complete --two-tracers --module SiltingUpModel=1)
set(continued_sealing_edits
    "3 7     subbasin codes=>1 2     subbasin codes"
    "AltDep = 0 0[semi]=>AltDep = 0 0[semi] SoilTillage = 100[semi]"
    "1       method: 1=>2       method: 1"
    "0       readgrid: 1 reads the first four grids=>0       readgrid: 1 reads the first four grids\n1\n0.5\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19")

# The same with three soil sub-intervals per step: the surface water kept
# after a sub-interval goes on to the next, the sealing takes that of the last.
set(continued_sealing_subintervals_args ${continued_sealing_args})
set(continued_sealing_subintervals_edits ${continued_sealing_edits}
    "1       sub-steps per model step=>3       sub-steps per model step")

# Dynamic glaciers on the valley's two ice cells, updated at the end of the
# first part's last day (2 May): the continued part starts from the extent
# and codes the update left (carried_state.bin), not from the input grids.
set(glacier_update_block
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\nqsnowonglac.txt 0\n0 read grid parameter\n3 3200 1.8\n2 5\n28.5 1.36 1 0\nfirnstack.asc\n3\nfirnstat.txt 0\nmb.asc\n3\noldmb.asc\n3\nmbstat1.txt 0\nmbstat2.txt 0\n1 debris scaling\nsnowglac.txt 0\nsolid.asc\n3\nliquid.asc\n3\ntotal.asc\n3\nmelt.asc\n0\nsurf.asc\n0\nstemp.asc\n0\nevap.asc\n0\n1000 0.25\n")
set(continued_glacier_update_args --whole)
set(continued_glacier_update_edits
    "5       number of standard grids=>6       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc GlacierizedCells 0\nzone.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic"
    "${glacier_update_block}")
set(continued_glacier_update_continued_edits "0 read grid parameter=>1 read grid parameter")

# The same at daily steps on the complete valley.
set(continued_glacier_update_daily_args --complete --daily)
set(continued_glacier_update_daily_edits
    "22       number of standard grids=>23       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc GlacierizedCells 0\nzone.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic"
    "${glacier_update_block}")
set(continued_glacier_update_daily_continued_edits "0 read grid parameter=>1 read grid parameter")

# Permafrost under the valley's snow: the snow-free and snow-cover day
# counters and the thaw depth (from 2.3 m) are carried.
set(continued_permafrost_args --whole)
set(continued_permafrost_grids thawcoeff.asc=0.3 thawdepth.asc=2.3)
set(continued_permafrost_edits
    "5       number of standard grids=>7       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nthawcoeff.asc ThawCoeffPermaFrost 0\nthawdepth.asc PermafrostThawDepth 0"
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[permafrost]\n1       Permafrost-Method\n5       Min_Snow_Age_Refreeze [d]\n10      Max_SWE_SnowFree [mm]\nthawdepth.stat 2001\n1e-8    reduced k_sat [m/s]\n")

# Snow methods above 4 beside the valley's two ice cells: the snow and
# surface temperatures are read back as written (none on the ice cells);
# the methods with slides (6, 7, 8, 9, 12, 14) move the snow (a quarter of
# the slide to each neighbour), those with deposition (7, 9, 14) by an
# index of 0.2.
set(snow_energy_block
    "\n[interception_model]=>\nsnowtemp.asc\n3\nsnowtemp.stat 2001\nsurftemp.asc\n3\nsurftemp.stat 2001\ninput.asc\n0\ninput.stat 2001\nmobile.asc\n0\nmobile.stat 2001\ndeposition.asc\n0\ndeposition.stat 2001\n55      maxDepositionSlope [deg]\n1       maxDepositionFactor\n10      minSlideSlope [deg]\n0.5     slideMassFrac\n1       LWINcorr\n1       LWOUTcorr\n1       EnBalScaling\n[interception_model]")
foreach(method 5 6 7 8 9 12 14)
  set(continued_snow_method_${method}_args --whole)
  set(continued_snow_method_${method}_edits "1       method (1: temperature index)=>${method}       method"
      "${snow_energy_block}")
  set(standard_grids 5)
  set(added_grids "")
  if(method MATCHES "^(6|7|8|9|12|14)$")
    list(APPEND continued_snow_method_${method}_grids slide1.asc=0.25 slide2.asc=0.25 slide3.asc=0.25 slide4.asc=0.25)
    string(APPEND added_grids "\nslide1.asc slidefraction1 0\nslide2.asc slidefraction2 0\nslide3.asc slidefraction3 0\nslide4.asc slidefraction4 0")
    math(EXPR standard_grids "${standard_grids} + 4")
  endif()
  if(method MATCHES "^(7|9|14)$")
    list(APPEND continued_snow_method_${method}_grids deposition_index.asc=0.2)
    string(APPEND added_grids "\ndeposition_index.asc deposition_index 0")
    math(EXPR standard_grids "${standard_grids} + 1")
  endif()
  if(standard_grids GREATER 5)
    string(LENGTH "${standard_grids}" digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT " " ${pad} spaces)
    list(APPEND continued_snow_method_${method}_edits
         "5       number of standard grids=>${standard_grids}${spaces}number of standard grids"
         "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0${added_grids}")
  endif()
endforeach()

# The whole valley over the turn of the year, its weather of 1 to 4 May
# moved to 30 December to 2 January (the later days dropped): split after
# the year's last step (year_end) and after 1 January (new_year). Every
# entry's marks of the vegetation period are carried.
set(turn_of_year_stations
    "\n2001 05 0[5-9] [^\n]*=>" "\n2001 05 [1-3][0-9] [^\n]*=>"
    "\n2001 05 01 =>\n2001 12 30 " "\n2001 05 02 =>\n2001 12 31 " "\n2001 05 03 =>\n2002 01 01 "
    "\n2001 05 04 =>\n2002 01 02 ")
set(turn_of_year_start "1       start day\n5       start month=>30      start day\n12      start month")
set(turn_of_year_end
    "4       end day\n5       end month\n2001    end year=>2       end day\n1       end month\n2002    end year")
foreach(row year_end new_year year_end_topmodel)
  set(continued_${row}_args --whole)
  set(continued_${row}_station_edits ${turn_of_year_stations})
  set(continued_${row}_unbroken_edits "${turn_of_year_start}" "${turn_of_year_end}")
endforeach()
foreach(row year_end year_end_topmodel)
  set(continued_${row}_first_edits "${turn_of_year_start}" "2       end day\n5       end month=>31      end day\n12      end month")
  set(continued_${row}_continued_edits
      "3       start day\n5       start month\n2001    start year=>1       start day\n1       start month\n2002    start year"
      "${turn_of_year_end}")
endforeach()
# orvanvco64 on the valley over the turn of the year.
set(continued_year_end_topmodel_args --valley)
set(continued_year_end_topmodel_program orvanvco64)
set(continued_year_end_topmodel_control basin_topmodel.ctl)
set(continued_year_end_topmodel_output out_topmodel)
set(continued_new_year_days 4)
set(continued_new_year_first_days 3)
set(continued_new_year_start_day 4)
set(continued_new_year_first_edits "${turn_of_year_start}"
    "3       end day\n5       end month\n2001    end year=>1       end day\n1       end month\n2002    end year")
set(continued_new_year_continued_edits
    "4       start day\n5       start month\n2001    start year=>2       start day\n1       start month\n2002    start year"
    "${turn_of_year_end}")

# Layered snow above the soil (heat transfer on): the layer stacks of solid
# and liquid water, temperature, water content, heads, flow, thickness and
# density and the upper layer's index are written at the end and read back.
set(continued_layered_snow_args --whole --heat)
set(continued_layered_snow_edits
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[LayeredSnowModel]\n1       switch\n1       method\n400     max density\n500     max density\n-1      dTOffsetFreshSnow [K]\n0       dDrainageDensitiySnow\n0.1     dWaterHoldingCapacity\n0       dSEeffectiveness\n1       dSEeffectivenessSoil\nswes.stk\n3\nswel.stk\n3\ntsnow.stk\n3\nthsnow.stk\n3\nhhsnow.stk\n3\nhgsnow.stk\n3\nqusnow.stk\n3\nthick.stk\n3\ndens.stk\n3\nupper.grd\n3\n[LayeredSnowProperties]\n1       number of snow types\n1 snow method MultipleHorizons {\n  layers = 1 1 1[semi]\n  ksat = 1e-4[semi] theta_sat = 0.9[semi] theta_res = 0.02[semi] alpha = 10[semi] Par_n = 2[semi] Par_tau = 0.5[semi]\n  thickness = 0.1[semi] DryDensity = 100[semi]\n}\n")

# Dynamic glaciers under energy-balance snow (method 5), updated at the
# end of the first part: the glacier part's snow and surface temperatures
# are read back as written with the rest of the glacier state.
string(REPLACE "surf.asc\n0\nstemp.asc\n0" "surf.asc\n3\nstemp.asc\n3" glacier_energy_block "${glacier_update_block}")
set(continued_glacier_update_energy_args --whole)
set(continued_glacier_update_energy_edits ${continued_glacier_update_edits})
list(REMOVE_ITEM continued_glacier_update_energy_edits "${glacier_update_block}")
list(APPEND continued_glacier_update_energy_edits "${glacier_energy_block}"
     "1       method (1: temperature index)=>5       method" "${snow_energy_block}")
set(continued_glacier_update_energy_continued_edits "0 read grid parameter=>1 read grid parameter")

# The complete valley with dynamic glaciers in three parts, split right
# after the glaciers' update (end of 2 May) and a day later: the updated
# extent, the groundwater and the reservoir pass through two continued runs
# (surface routing off: it excludes glaciers).
list(APPEND continued_rows three_parts)
set(continued_three_parts_args --complete --module SurfaceRoutingModel=0)
set(continued_three_parts_parts 2 3)
set(continued_three_parts_edits
    "21       number of standard grids=>22       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc GlacierizedCells 0\nzone.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic"
    "${glacier_update_block}")
set(continued_three_parts_continued_edits "0 read grid parameter=>1 read grid parameter")

# Dynamic phenology on the meadow (land use 1): the forcing, chilling and
# start grids of the layer, the fix-point stack, the day's running mean with
# its step count, the seven days with the cold-day count, the leaf-fall day
# and which entries still run the sigmoid forcing are carried. Each row
# writes some of the state grids (the day's mean "TemperatureAVG" every step,
# the others daily), read with code 0: the continued part has them from
# carried_state.bin alone.
set(meadow_entry "1 meadow method VariableDayCount {\n RootDist = 1[semi] TReduWet = 0.9[semi] HReduDry = 2[semi] JulDays = 1 366[semi]\n Albedo = 0.2 0.2[semi] rsc = 60 60[semi] LAI = 3 3[semi] Z0 = 0.1 0.1[semi] VCF = 0.9 0.9[semi]\n RootDepth = 0.5 0.5[semi] AltDep = 0 0[semi]\n}")
set(sigmoid_keys "F* = 25[semi] DP1_T_Bf = -20[semi] DP1_t1_dorm = 1[semi] JDReset_TStart = 300[semi] maxStartJDforDP1 = 200[semi]")
set(four_fix_points "Albedo = 0.2 0.2 0.2 0.2[semi] rsc = 60 60 50 50[semi] Z0 = 0.1 0.1 0.1 0.1[semi] VCF = 0.5 0.5 0.9 0.9[semi]\n RootDepth = 0.3 0.3 0.6 0.6[semi] AltDep = 0 0 0 0[semi]")
# The grids "<file> <name> <default>\n<write code>" a row adds in front of
# the control file's variable grids (one, SSDTemp; or as many as the fifth
# argument says).
function(phenology_row row method keys grids)
  set(entry "1 meadow method ${method} {\n RootDist = 1[semi] TReduWet = 0.9[semi] HReduDry = 2[semi]\n ${keys}\n}")
  set(given 1)
  if(ARGC GREATER 4)
    set(given ${ARGV4})
  endif()
  set(text "")
  set(count ${given})
  foreach(grid IN LISTS grids)
    string(APPEND text "${grid}\n0\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set(continued_${row}_edits "${meadow_entry}=>${entry}"
      "${given}       number of variable grids\n=>${count}       number of variable grids\n${text}"
      PARENT_SCOPE)
endfunction()

# DynamicPhenology_1 split at noon of the fourth day: the morning's steps of
# the day's mean go on, and the seasons begun on the second day give the
# parameters of the day before the split (the leaf area index on its way to
# fix point 3) from the start days the former part left.
phenology_row(phenology_1 DynamicPhenology_1
  "JulDays = 1 -1 3 366[semi] LAI = 1 1 4 4[semi] ${sigmoid_keys}\n ${four_fix_points}"
  "tavg.asc TemperatureAVG 0 0\n2;ps.asc Pheno_start1 0 -1\n5;sfu.asc SumOfForcingUnits1 0 0\n5")
set(continued_phenology_1_args --whole)
set(continued_phenology_1_days 5)
set(continued_phenology_1_first_days 4)
set(continued_phenology_1_start_day 4)
set(continued_phenology_1_first_edits "23      end hour=>11      end hour")
set(continued_phenology_1_continued_edits "0       start hour=>12      start hour")

# DynamicPhenology_2 split at midnight: the sigmoid forcing of the entry
# (no chilling given at the start: -1) runs until the dormancy begins on day
# 122, in the first part; the continued part goes on with chilling and the
# chilling's own forcing against F* 60, not with the sigmoid forcing its
# start-up would choose.
phenology_row(phenology_2 DynamicPhenology_2
  "JulDays = 1 -1 3 366[semi] LAI = 1 1 4 4[semi] ${sigmoid_keys}\n DP2_t0_dorm = 122[semi] DP2_t1_dorm = 1[semi] DP2_T_Bf = -20[semi] DP2_T_Bc = -5[semi] DP2_Par_a = 10[semi] DP2_Par_b = -0.1[semi] DP2_Offset_1 = -15[semi] DP2_Offset_2 = 5[semi]\n ${four_fix_points}"
  "ps.asc Pheno_start1 0 -1\n5;scu.asc SumOfChillingUnits1 0 -1\n5;fs.asc FStar_ForcingThreshold1 0 60\n5")
string(REPLACE "F* = 25" "F* = 200" continued_phenology_2_edits "${continued_phenology_2_edits}")
set(continued_phenology_2_args --whole)
set(continued_phenology_2_days 5)

# DynamicPhenology_3 at daily steps on the complete valley: degree days
# above -20 deg C reach fix point 2 (60) after the split; the fix-point
# stack is carried.
phenology_row(phenology_3 DynamicPhenology_3
  "JulDays = 1 150 250 366[semi] LAI = 1 3 5 5[semi] ForcingThreshold = -1 60 -1 -1[semi] ${sigmoid_keys}\n ${four_fix_points}"
  "sfu.asc SumOfForcingUnits1 0 0\n5")
set(continued_phenology_3_args --complete --daily)
set(continued_phenology_3_days 6)
set(continued_phenology_3_first_days 3)
set(continued_phenology_3_start_day 4)

# DynamicPhenology_4 split at noon of the third day, its season begun on day
# 100: leaf fall starts after five days in a row whose seven-day mean is
# below DP4_T_xylstop (the cold-day count and the seven days go on) and moves
# fix point 4 to that day. The seven-day mean is a plain variable grid
# here: its days go on in an entry beside it.
set(five_fix_points "Albedo = 0.2 0.2 0.2 0.2 0.2[semi] rsc = 60 60 50 50 60[semi] Z0 = 0.1 0.1 0.1 0.1 0.1[semi] VCF = 0.5 0.5 0.9 0.9 0.5[semi]\n RootDepth = 0.3 0.3 0.6 0.6 0.3[semi] AltDep = 0 0 0 0 0[semi]")
phenology_row(phenology_4 DynamicPhenology_4
  "JulDays = 1 -1 20 200 366[semi] LAI = 1 1 5 5 1[semi] ${sigmoid_keys}\n DP4_t0_dorm = 250[semi] DP4_t1_dorm = 30[semi] DP4_T0 = 5[semi] DP4_T1 = 0[semi] DP4_Par_a = 40[semi] DP4_Par_b = -2[semi] DP4_T_xylstop = 8[semi] DP4_t_xs1 = 100[semi] DP4_SPSLF = 4[semi]\n ${five_fix_points}"
  "ps.asc Pheno_start1 0 100\n5;mov.asc TemperatureMOVAVG7 0 0\n5;lf.asc StartDayOfLeaveFall 0 0\n5")
set(continued_phenology_4_args --whole)
set(continued_phenology_4_days 7)
set(continued_phenology_4_first_days 3)
set(continued_phenology_4_start_day 3)
set(continued_phenology_4_first_edits "23      end hour=>11      end hour")
set(continued_phenology_4_continued_edits "0       start hour=>12      start hour")

# orvanvco64 with DynamicPhenology_1 split at noon: the season starts on the
# second day and the meadow's roots deepen from 0.3 m, which moves the soil
# model's water between its active and inactive storage.
phenology_row(phenology_topmodel DynamicPhenology_1
  "JulDays = 1 -1 3 366[semi] LAI = 1 1 4 4[semi] ${sigmoid_keys}\n ${four_fix_points}"
  "ps.asc Pheno_start1 0 -1\n5;root.asc root_depth1 0 0\n5" 2)
set(continued_phenology_topmodel_args --valley)
set(continued_phenology_topmodel_program orvanvco64)
set(continued_phenology_topmodel_control basin_topmodel.ctl)
set(continued_phenology_topmodel_output out_topmodel)
set(continued_phenology_topmodel_start_day 2)
set(continued_phenology_topmodel_first_edits "23      end hour=>11      end hour")
set(continued_phenology_topmodel_continued_edits "0       start hour=>12      start hour")
list(APPEND continued_rows phenology_1 phenology_2 phenology_3 phenology_4 phenology_topmodel)
