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
#                              (zone.asc's cells of the basin set to value;
#                              "<v0>,<v1>,..." a pattern of them),
#                              "<file>=<value> @<n>[<rows>,<columns>]=<value>..."
#                              with cells by the generator's ice cells set
#                              apart (run_continued.cmake, write_grids)
#   continued_<r>_disabled     a reason: the row is registered but skipped
#   continued_<r>_water_balance  set: the first and the continued part's
#                              water accounts must close (water_balance)
#   continued_<r>_parts        the days the parts before the last end on
#                              (e.g. "2 3": days 1-2, 3, 4-<days>), each
#                              continued from the one before; instead of
#                              first_days and start_day
set(continued_rows whole heat complete connected daylight canopy_snow landuse lake topmodel changing_delays tracers
    irrigation irrigation_daily pumped_tracers canopy_tracers glacier_tracers sealing sealing_subintervals
    glacier_update
    glacier_update_daily permafrost snow_method_2 snow_method_3 snow_method_4 snow_method_5 snow_method_6
    snow_method_7 snow_method_8 snow_method_9 snow_method_10 snow_method_11 snow_method_12 snow_method_13
    snow_method_14 year_end new_year
    layered_snow year_end_topmodel glacier_update_energy
    frozen_soil groundwater_rows surface_levels irrigation_origin_1_daily irrigation_origin_2_daily
    topmodel_daily lake_noon complete_noon excess_ice evapotranspiration_method_2 evapotranspiration_method_3
    evapotranspiration_method_4 interception_method_1 interception_method_2 interception_method_12
    interception_method_22 interception_method_31 interception_method_32 radiation_method_1 radiation_method_3
    radiation_method_4 surface_method_1 surface_method_3 surface_method_4 surface_method_5 heat_method_1 heat_method_12
    soil_dynamic_step glacier_method_2 glacier_update_method_12 glacier_update_method_13 sealing_method_1
    topmodel_method_1 interpolation_method_5 interpolation_method_11 groundwater_unsolved heat_method_0
    routing_inflows routing_sum tuning special_output superposition multilayer sealing_method_3 glacier_table
    assimilation interpolation_method_2 interpolation_method_3 interpolation_method_9 interpolation_method_6
    interpolation_method_7 interpolation_method_8 topmodel_lake_method_1 topmodel_lake_method_2 lake_method_2
    response_units coupling frozen_soil_noon topmodel_growing_roots layered_snow_complete lake_irrigation_tracers
    layered_snow_sealing lake_daily_routed_hourly)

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

# The meadow's roots of the valley growing from 0.5 to 3 m over the year:
# every day's update fills the grown root zone from the saturated zone, whose
# mean deficit the state section carries.
set(continued_topmodel_growing_roots_args --valley)
set(continued_topmodel_growing_roots_program orvanvco64)
set(continued_topmodel_growing_roots_control basin_topmodel.ctl)
set(continued_topmodel_growing_roots_output out_topmodel)
set(continued_topmodel_growing_roots_edits "RootDepth = 0.5 0.5[semi]=>RootDepth = 0.5 3[semi]")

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

# Every snow method beside the valley's two ice cells (1 is the whole
# valley's own): those with wind and rain on snow (2 to 4) carry the snow
# storages alone; above 4 the snow and surface temperatures are read back
# as written (none on the ice cells); the methods with slides (6, 7, 8, 9,
# 12, 14) move the snow (a quarter of the slide to each neighbour), those
# with deposition (7, 9, 10, 11, 13, 14) by an index of 0.2.
set(snow_energy_block
    "\n[interception_model]=>\nsnowtemp.asc\n3\nsnowtemp.stat 2001\nsurftemp.asc\n3\nsurftemp.stat 2001\ninput.asc\n0\ninput.stat 2001\nmobile.asc\n0\nmobile.stat 2001\ndeposition.asc\n0\ndeposition.stat 2001\n55      maxDepositionSlope [deg]\n1       maxDepositionFactor\n10      minSlideSlope [deg]\n0.5     slideMassFrac\n1       LWINcorr\n1       LWOUTcorr\n1       EnBalScaling\n[interception_model]")
foreach(method 2 3 4 5 6 7 8 9 10 11 12 13 14)
  set(continued_snow_method_${method}_args --whole)
  string(LENGTH "${method}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT " " ${pad} spaces)
  set(continued_snow_method_${method}_edits "1       method (1: temperature index)=>${method}${spaces}method")
  # The temperature-index methods with wind and rain on snow (2 to 4) read
  # no block of their own.
  if(method GREATER 4)
    list(APPEND continued_snow_method_${method}_edits "${snow_energy_block}")
  endif()
  set(standard_grids 5)
  set(added_grids "")
  if(method MATCHES "^(6|7|8|9|12|14)$")
    list(APPEND continued_snow_method_${method}_grids slide1.asc=0.25 slide2.asc=0.25 slide3.asc=0.25 slide4.asc=0.25)
    string(APPEND added_grids "\nslide1.asc slidefraction1 0\nslide2.asc slidefraction2 0\nslide3.asc slidefraction3 0\nslide4.asc slidefraction4 0")
    math(EXPR standard_grids "${standard_grids} + 4")
  endif()
  # Method 4 reads the air's vapour pressure [hPa] as a standard grid.
  if(method EQUAL 4)
    list(APPEND continued_snow_method_${method}_grids vapor.asc=6)
    string(APPEND added_grids "\nvapor.asc vapor_pressure 0")
    math(EXPR standard_grids "${standard_grids} + 1")
  endif()
  if(method MATCHES "^(7|9|10|11|13|14)$")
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

# Layered snow on the complete valley (heat transfer, groundwater, surface
# routing): the water the pack releases but the soil has no room for runs
# on the surface across the split. The velocities surface routing's last
# call ended with, from which the next call's iterations start, are carried
# (carried_state.bin) with the layer stacks.
set(continued_layered_snow_complete_args --complete --heat)
set(continued_layered_snow_complete_edits ${continued_layered_snow_edits})

# The same on the 12 x 9 valley with the soil sealing: the sealing splits the
# water entering the layers each step, its state and the layers' go on.
set(continued_layered_snow_sealing_args --complete --heat --size 12x9 --module SiltingUpModel=1)
set(continued_layered_snow_sealing_edits ${continued_layered_snow_edits}
    "3 7     subbasin codes=>1 2     subbasin codes")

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

# orvanvco64 on the complete valley with the dynamic glaciers of
# glacier_update on its two ice cells (all glacier: their soil takes no
# input), updated at the end of the first part: the soil takes the glacier
# runoff of every subbasin, the continued part from the extent carried.
list(APPEND continued_rows topmodel_glacier_update)
set(continued_topmodel_glacier_update_args --complete)
set(continued_topmodel_glacier_update_program orvanvco64)
set(continued_topmodel_glacier_update_control basin_topmodel.ctl)
set(continued_topmodel_glacier_update_output out_topmodel)
set(continued_topmodel_glacier_update_water_balance ON)
set(continued_topmodel_glacier_update_edits
    "7       number of standard grids=>9       number of standard grids"
    "topmodel_flow.asc flow_times 0\n=>topmodel_flow.asc flow_times 0\nicefirn.asc GlacierizedCells 0\nzone.asc GlacierCodes 0\n"
    "[interception_model]\n=>[ice_firn]\n11      Glacier-Method: dynamic\n6 DDFice\n4.8 DDFfirn\n3.6 DDFsnow\n2.4 MF\n0.0003 Aice_min\n0.0003 Aice_max\n0.0002 Asnow_min\n0.0002 Asnow_max\n24 kice_els\n12 kfirn_els\n6 ksnow_els\n0 Qice\n0 Qfirn\n0 Qsnow\nfirnmelt.bin\n0\nfirnmelt.stat 2001\nicemelt.bin\n0\nicemelt.stat 2001\nglaciermelt.stat 2001 (glaciermelt_qsgl_.stat)\n[interception_model]\n"
    "${glacier_update_block}")
set(continued_topmodel_glacier_update_continued_edits "0 read grid parameter=>1 read grid parameter")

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

# Appends to <var> the valley's temperature stations' row for day <day> of
# May 2001 at <hour>: the outlet's temperature and the head's, the slope's
# and the ridge's, 2, 5 and 8 K colder.
function(append_valley_temperatures var day hour outlet)
  foreach(part day hour)
    if(${part} LESS 10)
      set(${part} "0${${part}}")
    endif()
  endforeach()
  math(EXPR head "${outlet} - 2")
  math(EXPR slope "${outlet} - 5")
  math(EXPR ridge "${outlet} - 8")
  set(${var} "${${var}}2001 05 ${day} ${hour} ${outlet}.00 ${head}.00 ${slope}.00 ${ridge}.00\n" PARENT_SCOPE)
endfunction()

# Heat transfer with frozen soil: the valley's temperature rows replaced by
# a cold spell (the outlet between -11 and +3 deg C, colder up the slopes),
# so the soil freezes from the top and thaws again by day. The soil
# temperature stack and the liquid shares the freezing curves give are
# carried; the frozen water's conductivity decides the continued part's
# first flows.
set(frozen_hours -4 -5 -5 -5 -4 -3 -2 -1 0 1 2 3 4 5 5 4 3 2 1 0 -1 -2 -3 -3)
set(frozen_bases -5 -2 -6 -3)
set(frozen_rows "")
foreach(day RANGE 1 21)
  math(EXPR which "(${day} - 1) % 4")
  list(GET frozen_bases ${which} base)
  set(hour 0)
  foreach(offset IN LISTS frozen_hours)
    math(EXPR outlet "${base} + ${offset}")
    append_valley_temperatures(frozen_rows ${day} ${hour} ${outlet})
    math(EXPR hour "${hour} + 1")
  endforeach()
endforeach()
set(continued_frozen_soil_args --whole --heat)
set(continued_frozen_soil_station_edits
    "(valley temperature \\[deg C\\]\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n)[^@]*=>\\1${frozen_rows}")

# The complete valley's groundwater solved by rows (method 2; the complete
# valley's own is the point iteration, method 1): the heads of both layers
# and those of the sub-step's start are carried.
set(continued_groundwater_rows_args --complete)
set(continued_groundwater_rows_edits "1       method: point iteration=>2       method: row solver")

# Surface routing by iterated water levels (method 6): the surface water,
# its levels and the state section of the surface routing are carried.
set(continued_surface_levels_args --complete)
set(continued_surface_levels_edits "2       method for flowpath-calculation=>6       method for flowpath-calculation")

# The same with both tracers and no river cell (river_depth 0): each
# subbasin hands what its land loses to its outlet zone, the land cells keep
# their tracer, which the surface storage's concentrations carry; both
# parts' water accounts close.
set(continued_surface_levels_tracers_args --complete --two-tracers)
set(continued_surface_levels_tracers_grids river_depth.asc=0)
set(continued_surface_levels_tracers_edits ${continued_surface_levels_edits})
set(continued_surface_levels_tracers_water_balance ON)
list(APPEND continued_rows surface_levels_tracers)

# Irrigation with both tracers at daily steps on the complete valley, from
# surface water (origin 2) and from groundwater (origin 1, the soil's
# groundwater: the daily valley has no groundwater model): the river water
# held for the next day's irrigation and the offers of rivers and reservoir,
# the demand events running on, the amounts of the day before and the
# tracer values the irrigation water brings are carried.
foreach(origin 1 2)
  set(continued_irrigation_origin_${origin}_daily_args --complete --daily --irrigation --two-tracers)
  set(continued_irrigation_origin_${origin}_daily_days 6)
  set(continued_irrigation_origin_${origin}_daily_first_days 3)
  set(continued_irrigation_origin_${origin}_daily_start_day 4)
endforeach()
list(APPEND continued_irrigation_origin_1_daily_args --origin 1)
set(continued_irrigation_origin_1_daily_edits "soilini = 0 gwini = 0=>soilini = 0 gwini = 2")

# orvanvco64 on the daily valley (its basin_topmodel.ctl at daily steps):
# the soil model's state grids and storages, the soil storage and the
# available soil moisture, snow, interception and the channel's delay
# lines of 24 routing sub-intervals a day are carried.
set(continued_topmodel_daily_args --complete --daily)
set(continued_topmodel_daily_program orvanvco64)
set(continued_topmodel_daily_control basin_topmodel.ctl)
set(continued_topmodel_daily_output out_topmodel)
set(continued_topmodel_daily_days 6)
set(continued_topmodel_daily_first_days 3)
set(continued_topmodel_daily_start_day 4)

# The lake on grid cells split at noon, while snow melts on its dry cells:
# the lake cells' ponds, the lake's volume and level and the water the soil
# left on its cells for the rivers are carried.
set(continued_lake_noon_args --complete --lake)
set(continued_lake_noon_start_day 2)
set(continued_lake_noon_first_edits "23      end hour=>11      end hour")
set(continued_lake_noon_continued_edits "0       start hour=>12      start hour")

# The lake irrigating the complete valley with both tracers: each step's
# release leaves the lake's cells before the soil's step, and the soil's
# tracer account books what it took off their surface store as given. The
# continued part's first step books it too: its account starts from the
# stacks as the start-up left them (the lake's water back on its cells).
set(continued_lake_irrigation_tracers_args --complete --lake --irrigation --two-tracers)

# The lake at daily steps routed in hourly steps (obs.txt's rows repeated
# for every hour) on the 12 x 9 valley, split after the third day: the
# first routing step of a day keeps the water on its cells less the later
# steps' shares of the day's vertical water (its abstraction included), and
# the outlet's abstraction empties the lake on the third afternoon; at the
# split the lake owes some 150 m3, carried in the state as a volume below 0.
set(hourly_obs_rows "")
foreach(hour RANGE 23)
  string(APPEND hourly_obs_rows "\n\\1${hour}\t\\2")
endforeach()
set(continued_lake_daily_routed_hourly_args --complete --daily --lake --size 12x9)
set(continued_lake_daily_routed_hourly_edits
    "1440    time interval [min]\n10 1000=>60      time interval [min]\n10 1000")
set(continued_lake_daily_routed_hourly_first_days 3)
set(continued_lake_daily_routed_hourly_start_day 4)
set(continued_lake_daily_routed_hourly_station_edits "\n(2001\t5\t[0-9]+\t)0\t([^\n]*)=>${hourly_obs_rows}")

# The complete valley (groundwater, surface routing, the reservoir) split at
# noon, in the day's middle: the groundwater heads of the sub-step's start,
# the surface water and the channel's delay lines are carried with the open
# daylight sums.
set(continued_complete_noon_args --complete)
set(continued_complete_noon_start_day 2)
set(continued_complete_noon_first_edits "23      end hour=>11      end hour")
set(continued_complete_noon_continued_edits "0       start hour=>12      start hour")

# Excess ice of ice wedges from 0.2 to 0.6 m under tundra vegetation (heat
# transfer on, the vegetation window closed over the run): the ice factor
# stack, the thinned layers' heads and the ground the thaw lowered are
# carried with the vegetation coupling's grids.
set(arcveg_grids excess.stk gdd.grd inmax.grd inhlp.stk tdavg.grd indavg.grd snowfree.grd pgp.grd inscal.stk nmin.stk
    nmintot.grd son.grd)
set(arcveg_section "[ArcVegIntegration]\n1       switch\n200     start day\n300     end day\n7       waiting\n1 5     climate zones and periods\n0 0 0 0 0\n1       AVActClim\n1       AVLUSEType\n2       AVLayerCnt\n1000    AVSoilDryDensity\n")
foreach(grid IN LISTS arcveg_grids)
  string(APPEND arcveg_section "${grid}\n3\n")
endforeach()
set(continued_excess_ice_args --whole --heat)
set(continued_excess_ice_grids avfrac.asc=1 avbio.asc=100 avret.asc=2 iwu.asc=0.2 iwl.asc=0.6)
set(continued_excess_ice_edits
    "5       number of standard grids=>10      number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\navfrac.asc ArcVeg_Fraction_1 0\navbio.asc ArcVeg_Biomass_1 0\navret.asc ArcVeg_Retrans_1 0\niwu.asc IceWedgeUpperDepth 0\niwl.asc IceWedgeLowerDepth 0"
    "Par_tau = 0.5[semi]=>Par_tau = 0.5[semi] isArcVegType = 1[semi]"
    "AltDep = 0 0[semi]=>AltDep = 0 0[semi]\n ArcVegBNratio = 10[semi] ArcVegMaxBio = 1000[semi] ArcVegRetran = 0.5[semi] ArcVegFoliarProp = 0.5[semi]\n ArcVegPropN = 0.02[semi] ArcVegSenesce = 0.1[semi] ArcVegSeedMaxProb = 0 0 0 0 0 0 0[semi] ArcVegUptakeEfficiency = 1 1 1 1 1[semi]"
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n${arcveg_section}")

# The evapotranspiration's other methods (1, Penman-Monteith, is the whole
# valley's): Hamon (2), Wendling (3), Haude (4); "SSDTemp" and the open
# daylight sums are carried.
foreach(method 2 3 4)
  set(continued_evapotranspiration_method_${method}_args --whole)
  set(continued_evapotranspiration_method_${method}_edits
      "1       method: Penman-Monteith=>${method}       method")
endforeach()
# Haude's method takes the air's temperature [deg C] and vapour pressure
# [hPa] at 14:00 as standard grids.
set(continued_evapotranspiration_method_4_grids vapor.asc=6 t14.asc=12)
list(APPEND continued_evapotranspiration_method_4_edits
     "5       number of standard grids=>7       number of standard grids"
     "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nvapor.asc vapor_pressure_14 0\nt14.asc temperature_14 0")

# The interception's other methods (11 is the whole valley's, 21 the canopy
# snow row's): after the snow model (1, 2), before it bound by the
# interception (12), snow in the canopy bound by the interception (22), the
# crowns' energy balance (31, 32, under energy-balance snow): the storages
# and the canopy's snow are carried.
foreach(method 1 2 12)
  set(continued_interception_method_${method}_args --whole)
  set(continued_interception_method_${method}_edits
      "11      method: before the snow model, evaporation within the potential transpiration=>${method}       method")
endforeach()
foreach(method 22 31 32)
  set(continued_interception_method_${method}_args --whole --canopy-snow)
  set(continued_interception_method_${method}_edits "21      method: before the snow model, snow in the canopy=>${method}      method")
  # The crowns' energy balance: its residual, the canopy temperature, that
  # of the step before (read back) and the difference to the air, each
  # written at the end.
  if(method GREATER 30)
    list(APPEND continued_interception_method_${method}_edits
         "1       method (1: temperature index)=>5       method" "${snow_energy_block}"
         "1       LAI scaling factor\n=>1       LAI scaling factor\nceb_bal.bin\n3\nceb_bal.stat 2001\nceb_t.bin\n3\nceb_t.stat 2001\nceb_told.bin\n3\nceb_told.stat 2001\nceb_d.bin\n3\nceb_d.stat 2001\n")
  endif()
endforeach()

# The radiation correction's other methods (2 is the whole valley's):
# shadows (1), plain (3), temperature (4), computed every third step so the
# grids of its last computed step and the count are carried.
foreach(method 1 3 4)
  set(continued_radiation_method_${method}_args --whole)
  set(continued_radiation_method_${method}_edits
      "2       method: shadows and corrected temperature=>${method}       method"
      "1       computed every n-th step=>3       computed every n-th step")
endforeach()

# Surface routing's explicit methods (2 is the complete valley's, 6 the
# surface_levels row's): the surface water and the state section.
foreach(method 1 3 4 5)
  set(continued_surface_method_${method}_args --complete)
  set(continued_surface_method_${method}_edits
      "2       method for flowpath-calculation=>${method}       method for flowpath-calculation")
endforeach()

# Heat transfer by explicit steps (method 1) and with the heat the water
# carries (12; 11 is the heat row's) in the frozen soil's cold spell.
foreach(method 1 12)
  set(continued_heat_method_${method}_args --whole --heat)
  set(continued_heat_method_${method}_station_edits ${continued_frozen_soil_station_edits})
  set(continued_heat_method_${method}_edits "11      method: implicit=>${method}      method")
endforeach()

# The soil-water solver with a dynamic time step (methode 3, ten layers of
# 0.1 m): the heads and contents of the thin layers are carried.
set(continued_soil_dynamic_step_args --whole --thin-soil)

# Static glaciers with radiation (method 2; 1 is the whole valley's) and
# dynamic ones with the radiation's factors (12) and with the snow method
# of the snow model on the glacier part (13), updated at the end of the
# first part like glacier_update: the glacier storages, firn, mass balances
# and the extent and codes the update left are carried.
set(continued_glacier_method_2_args --whole)
set(continued_glacier_method_2_edits "1       Glacier-Method: degree-day=>2       Glacier-Method")
foreach(method 12 13)
  set(continued_glacier_update_method_${method}_args --whole)
  set(continued_glacier_update_method_${method}_edits ${continued_glacier_update_edits})
  list(TRANSFORM continued_glacier_update_method_${method}_edits REPLACE "=>11      Glacier-Method: dynamic"
       "=>${method}      Glacier-Method: dynamic")
  set(continued_glacier_update_method_${method}_continued_edits "0 read grid parameter=>1 read grid parameter")
endforeach()

# The soil sealing by its built-in formulas (method 1; 2 is the sealing
# row's): the rain pause, kinetic energy, disposition and time since
# tillage are carried.
set(continued_sealing_method_1_args --complete --two-tracers --module SiltingUpModel=1)
set(continued_sealing_method_1_edits "3 7     subbasin codes=>1 2     subbasin codes"
    "AltDep = 0 0[semi]=>AltDep = 0 0[semi] SoilTillage = 100[semi]")

# orvanvco64's soil model without the delayed base-flow storage (method 1;
# 2 is the valley's): its storages and state grids are carried.
set(continued_topmodel_method_1_args --valley)
set(continued_topmodel_method_1_program orvanvco64)
set(continued_topmodel_method_1_control basin_topmodel.ctl)
set(continued_topmodel_method_1_output out_topmodel)
set(continued_topmodel_method_1_edits "2       method: with the delayed base-flow storage=>1       method")

# The temperature interpolated by the station mesh (method 5) and by the
# inverse distances with the regression on the elevation (11; 10, the
# regression alone, is the valley's, 1 and 4 the precipitation's and the
# humidity's, 12 the radiation's): an interpolation keeps nothing from step
# to step, so the continued part's first grids must be the unbroken run's.
foreach(method 5 11)
  set(continued_interpolation_method_${method}_args --whole)
  string(LENGTH "${method}" digits)
  math(EXPR pad "9 - ${digits}")
  string(REPEAT " " ${pad} spaces)
  set(continued_interpolation_method_${method}_edits
      "[temperature]\n10       interpolation method=>[temperature]\n${method}${spaces}interpolation method")
endforeach()

# The complete valley's groundwater model on without solving its heads
# (method 0): the heads stay as they start, the soil's exchange with them is
# carried.
set(continued_groundwater_unsolved_args --complete)
set(continued_groundwater_unsolved_edits "1       method: point iteration=>0       method: heads not solved")

# Heat transfer by explicit steps that write no stacks (method 0) in the
# cold spell.
set(continued_heat_method_0_args --whole --heat)
set(continued_heat_method_0_station_edits ${continued_frozen_soil_station_edits})
set(continued_heat_method_0_edits "11      method: implicit=>0       method")

# Every kind of inflow and abstraction on the complete valley's channel:
# subbasin 1 gives by the threshold law (AL 2) and by a rule (AL 3) to the
# inflows ZL 2 and ZL 3 of subbasin 2, which also has a constant inflow
# (ZL 1) and one read from obs.txt (ZL 4); subbasin 2 takes from its
# outflow from a file (AL 6) and by a rule leaving the basin (AL 7), its
# reservoir serves an abstraction by its rule (AL 5, to ZL 5 of subbasin 1
# in the next step) whose rule a file replaces (AL 8). Every inflow's and
# abstraction's channel delay lines and the reservoir's served water are
# carried.
set(routing_channel "(k_main = 2, k_flood = 4, b_main = 2, b_flood = 20, depth = 1, n_main = 30, n_flood = 20, slope = 0.01, length = 1000, area = 1.0)")
set(routing_rule "2\n0 0\n1 0.01\n")
set(routing_served_rule "2\n0 0\n100000 0.01\nWeekDays = 1234567\nstart_hour = 0\nstop_hour = 23\n")
set(continued_routing_inflows_args --complete)
set(continued_routing_inflows_edits
    "\nTG 2 (area =>\nZL 5 = intern ${routing_channel}\nAL 2 = intern 0.001 0.3 0.05 m3/s\nAL 3 = intern_with_rule\nTG 2 (area"
    "AL 1 = extern ab1.txt 0.02 0.5 0.01 m3/s\n=>AL 1 = extern ab1.txt 0.02 0.5 0.01 m3/s\nZL 1 = constant 0.02 ${routing_channel}\nZL 2 = intern ${routing_channel}\nZL 3 = intern ${routing_channel}\nZL 4 = extern obs.txt 1 5 ${routing_channel}\nAL 5 = intern_with_rule_from_reservoir\nAL 6 = from_file input_file = obs.txt column = 1 output = ab6.txt\nAL 7 = extern_with_rule ab7.txt\nAL 8 = intern_from_file_from_reservoir externalAbstractionFile = obs.txt 1 replaced_Abstractions = { 5 }\n"
    "[abstraction_rule_reservoir_1]=>[abstraction_rule_abstraction_3]\n${routing_rule}[abstraction_rule_abstraction_5]\n${routing_served_rule}[abstraction_rule_abstraction_7]\n${routing_rule}[abstraction_rule_reservoir_1]")

# The complete valley's channel as the sum of its tributaries (SUMTRIB): its
# delay lines are carried.
set(continued_routing_sum_args --complete)
set(continued_routing_sum_edits "\nOL 1 (k_main=>\nSUMTRIB 1 (k_main")

# The complete valley with heat transfer and the tuning sections: the
# soil-water solver's error and iterations, the frozen depth taken off the
# groundwater's first layer halved, psi_FC set for every soil; the solver's
# results across the split are carried as in the complete row.
set(continued_tuning_args --complete --heat)
set(continued_tuning_edits
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[unsatzon_tuning]\nmax_error = 1e-6\nmax_iterations = 60\n\n[groundwater_tuning]\nfrozenDepthScaling = 0.5\n\n[GlobalSoilParameters]\npsi_FC_global = 3.45[semi]\nusePsiFCglobalForUnassignedOnly = 0[semi]\n\n")

# The special output: the temperature and the snow at the outlet's and the
# upper valley's stations, one row a step from the junction on.
set(continued_special_output_args --whole)
set(continued_special_output_edits
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[special_output]\n1       flow control parameter\n60      time interval [min]\nnumfiles = 1[semi]\n{\n  filename = so.txt[semi]\n  header = stations[semi]\n  entity { ID = temperature[semi] Symbol = T[semi] Xcoords = 603750, 600250[semi] Ycoords = 5201550, 5201450[semi] }\n  entity { ID = snow_storage_total[semi] Symbol = swe[semi] Xcoords = 600250[semi] Ycoords = 5201450[semi] }\n}\n")

# The regional superposition of the temperature on one region (weight
# 0.5): its grid and zonal statistics from the junction on.
set(continued_superposition_args --whole)
set(continued_superposition_grids regions.asc=1)
set(continued_superposition_edits
    "5       number of standard grids=>6       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nregions.asc regression_regions 0"
    "[RegionalSuperposition]\n0       flow control parameter (0 = off)\n60      time interval [min]\n=>[RegionalSuperposition]\n1       flow control parameter\n60      time interval [min]\nNumberOfEntities = 1[semi]\ntw {\n  entityinputgrid = temperature[semi]\n  regions = 1[semi]\n  weights = 0.5[semi]\n  outputgrid = tw.bin[semi] writecode = 5[semi] outputtable = tw.txt[semi] statcode = 2001[semi]\n}\n")

# Two vegetation layers (forest above meadow on the forest's cells, the
# meadow alone elsewhere): the interception storages, evapotranspiration
# sums and land-use counters of both layers are carried.
set(continued_multilayer_args --whole)
set(continued_multilayer_edits
    "[soil_table]=>[multilayer_landuse]\n2\n1 meadow { Landuse_Layers = 1, -9999[semi] }\n2 forest { Landuse_Layers = 2, 1[semi] }\n[soil_table]")

# The soil sealing by expressions (method 3, those of the built-in
# formulas): the same state as the sealing rows.
set(continued_sealing_method_3_args ${continued_sealing_method_1_args})
set(continued_sealing_method_3_edits ${continued_sealing_method_1_edits}
    "1       method: 1=>3       method: 1"
    "0       readgrid: 1 reads the first four grids=>0       readgrid: 1 reads the first four grids\nSiltingUpExpressions { Z = 0.013*(100*L)^-1.03*K^0.7*O^-0.19[semi] W = 11.89+8.73*LOG10(P)[semi]\n  V = (12.2*K^0.52*(100*L)^-0.64+(65-12.2*K^0.52*(100*L)^-0.64)*EXP(-Z*Q))*R/60[semi] }")

# Static glaciers with radiation whose values come from a table per
# subbasin (method 102): the glacier storages are carried as with the
# single values.
set(continued_glacier_table_args --whole)
set(continued_glacier_table_edits
    "1       Glacier-Method: degree-day\n6       DDFice [mm/(deg C d)]\n4.8     DDFfirn [mm/(deg C d)]\n3.6     DDFsnow [mm/(deg C d)]\n2.4     MF\n0.0003  Aice_min\n0.0003  Aice_max\n0.0002  Asnow_min\n0.0002  Asnow_max\n24      kice_els [h]\n12      kfirn_els [h]\n6       ksnow_els [h]\n0       initial Qice_els [mm]\n0       initial Qfirn_els [mm]\n0       initial Qsnow_els [mm]\n=>102     Glacier-Method: with radiation, a table per subbasin\n1 2\n6 7\n4.8 5\n3.6 3.6\n2.4 2\n0.0003 0.0003\n0.0003 0.0004\n0.0002 0.0002\n0.0002 0.0003\n24 20\n12 10\n6 6\n0 0\n0 0\n0 0\n0 0\n0 0\n")

# Data assimilation of an observed snow water equivalent of 30 mm, split
# into the snow's liquid and solid storages, on 1 May (before the split)
# and on 3 May at noon (after it): the snow state the assimilation left is
# carried. The complete valley's obs.txt becomes the rule's list (its
# routing then compares with no observation).
set(continued_assimilation_args --complete)
set(continued_assimilation_grids swe_obs.asc=0 obs30.asc=30)
set(continued_assimilation_station_edits
    "YY\tMM\tDD\tHH\tQ_outlet[^@]*=>observed snow water equivalent\nYYYY MM DD HH 720\nYYYY MM DD HH 603750\nYYYY MM DD HH 5201550\nYYYY MM DD HH map\n2001 5 1 12 obs30.asc\n2001 5 3 12 obs30.asc\n")
set(continued_assimilation_edits
    "21       number of standard grids=>22       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nswe_obs.asc swe_obs 0"
    "3       flow control parameter (1 = compare=>1       flow control parameter (1 = compare"
    "obs.txt         observed discharges\n1       number column descriptors: per line one pair, subbasin and its column of obs.txt, nothing after it\n2 1\n=>none            no observed discharges\n0       number column descriptors\n"
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[data_assimilation]\n1       flow control parameter\n60      time interval [min]\n1       number of data-assimilation rules\ngrid {\n  grid-ID = swe_obs[semi]\n  listfilename = obs.txt[semi]\n  options {\n    split-into-liquid-and-solid = true[semi]\n    weighing-by-glacierized-fraction = false[semi]\n    default-liquid-percentage = 20[semi]\n  }\n}\n")

# The same rule weighed by the glacierized fraction beside dynamic glaciers
# updated at the end of the first part's last day: the observed totals set
# the cover and the glacier part's snow of the ice cells (fraction 1), of a
# cell beside the first (0.5) and of one above the second (0.4), on 1 May,
# at the continued part's first step and on its first day; hourly on the
# complete valley without surface routing (it does not run beside glaciers)
# and at daily steps. What the rule adds and takes is booked in the water
# account of both parts, which must close.
set(assimilation_weighed_grids swe_obs.asc=0 "obs_a.asc=30 @1=120 @1+0,+1=80 @2-1,+0=0"
    "obs_b.asc=5 @1=300 @2=0 @2-1,+0=60" "glacfrac.asc=0 @1=1 @1+0,+1=0.5 @2=1 @2-1,+0=0.4")
# (after glacier_update_block, whose end the rule follows)
set(assimilation_weighed_edits
    "icefirn.asc ice_firn 0=>glacfrac.asc GlacierizedCells 0\nzone.asc GlacierCodes 0\nswe_obs.asc swe_obs 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic"
    "${glacier_update_block}"
    "3       flow control parameter (1 = compare=>1       flow control parameter (1 = compare"
    "obs.txt         observed discharges\n1       number column descriptors: per line one pair, subbasin and its column of obs.txt, nothing after it\n2 1\n=>none            no observed discharges\n0       number column descriptors\n")
set(assimilation_weighed_rule
    "1       number of data-assimilation rules\ngrid {\n  grid-ID = swe_obs[semi]\n  listfilename = obs.txt[semi]\n  options {\n    split-into-liquid-and-solid = true[semi]\n    weighing-by-glacierized-fraction = true[semi]\n    default-liquid-percentage = 20[semi]\n  }\n}\n")
set(assimilation_weighed_list
    "YY\tMM\tDD\tHH\tQ_outlet[^@]*=>observed snow water equivalent\nYYYY MM DD HH 720\nYYYY MM DD HH 603750\nYYYY MM DD HH 5201550\nYYYY MM DD HH map\n")
set(continued_assimilation_weighed_args --complete --module SurfaceRoutingModel=0)
set(continued_assimilation_weighed_grids ${assimilation_weighed_grids})
set(continued_assimilation_weighed_station_edits
    "${assimilation_weighed_list}2001 5 1 12 obs_a.asc\n2001 5 3 0 obs_b.asc\n2001 5 3 12 obs_a.asc\n")
set(continued_assimilation_weighed_edits ${assimilation_weighed_edits}
    "21       number of standard grids=>23       number of standard grids"
    "evap.asc\n0\n1000 0.25\n=>evap.asc\n0\n1000 0.25\n[data_assimilation]\n1       flow control parameter\n60      time interval [min]\n${assimilation_weighed_rule}")
set(continued_assimilation_weighed_continued_edits "0 read grid parameter=>1 read grid parameter")
set(continued_assimilation_weighed_water_balance ON)
set(continued_assimilation_weighed_daily_args --complete --daily)
set(continued_assimilation_weighed_daily_grids ${assimilation_weighed_grids})
set(continued_assimilation_weighed_daily_station_edits
    "${assimilation_weighed_list}2001 5 1 0 obs_a.asc\n2001 5 3 0 obs_b.asc\n2001 5 4 0 obs_a.asc\n")
set(continued_assimilation_weighed_daily_edits ${assimilation_weighed_edits}
    "22       number of standard grids=>24       number of standard grids"
    "evap.asc\n0\n1000 0.25\n=>evap.asc\n0\n1000 0.25\n[data_assimilation]\n1       flow control parameter\n1440    time interval [min]\n${assimilation_weighed_rule}")
set(continued_assimilation_weighed_daily_continued_edits "0 read grid parameter=>1 read grid parameter")
set(continued_assimilation_weighed_daily_water_balance ON)
list(APPEND continued_rows assimilation_weighed assimilation_weighed_daily)

# The temperature from a regression file (methods 2 and 3, the second mixed
# with the inverse distances of the stations) and from a list of grids
# (method 9): obs.txt of the complete valley becomes that file (its routing
# then compares with no observation). Nothing is carried: the continued
# part's first grids must be the unbroken run's.
set(free_observations
    "3       flow control parameter (1 = compare=>1       flow control parameter (1 = compare"
    "obs.txt         observed discharges\n1       number column descriptors: per line one pair, subbasin and its column of obs.txt, nothing after it\n2 1\n=>none            no observed discharges\n0       number column descriptors\n")
set(regression_rows "jr mo dy hh regression of the temperature on the elevation\n")
set(grid_list_rows "temperature grids\nYYYY MM DD HH 100\nYYYY MM DD HH 600000\nYYYY MM DD HH 5200000\nYYYY MM DD HH map\n")
foreach(day RANGE 1 4)
  foreach(hour RANGE 0 23)
    math(EXPR warm "(${hour} / 6) % 2")
    math(EXPR intercept "10 + 4 * ${warm}")
    string(APPEND regression_rows "2001 5 ${day} ${hour} ${intercept} -0.006 800 ${intercept} -0.005 1500 ${intercept} -0.004 -99999 0 0\n")
    string(APPEND grid_list_rows "2001 5 ${day} ${hour} t${warm}.asc\n")
  endforeach()
endforeach()
foreach(method 2 3 9)
  set(continued_interpolation_method_${method}_args --complete)
  set(continued_interpolation_method_${method}_edits ${free_observations})
endforeach()
foreach(method 2 3)
  set(continued_interpolation_method_${method}_station_edits "YY\tMM\tDD\tHH\tQ_outlet[^@]*=>${regression_rows}")
endforeach()
list(APPEND continued_interpolation_method_2_edits
     "[temperature]\n10       interpolation method\ntemperature.txt\n500 2500 5 0 100=>[temperature]\n2        interpolation method\ntemperature.txt\nobs.txt")
list(APPEND continued_interpolation_method_3_edits
     "[temperature]\n10       interpolation method\ntemperature.txt\n500 2500 5 0 100=>[temperature]\n3        interpolation method\ntemperature.txt\nobs.txt")
set(continued_interpolation_method_9_grids t0.asc=4 t1.asc=9)
set(continued_interpolation_method_9_station_edits "YY\tMM\tDD\tHH\tQ_outlet[^@]*=>${grid_list_rows}")
list(APPEND continued_interpolation_method_9_edits
     "[temperature]\n10       interpolation method\ntemperature.txt\n500 2500 5 0 100=>[temperature]\n9        interpolation method\nobs.txt\n8.916787e-5 0.0767528404 127 6.00e-006 0.098")

# The station mesh's other methods on the four stations moved to the corners
# of a regular mesh: the bilinear gradients and residuals (6, the
# temperature's and the precipitation's station files; rain makes the
# temperature jump), the bicubic splines (7) and the splines of gradients
# and residuals (8).
# The stations' coordinates as any size of the valley places them (the
# thread-count runs grow it).
set(mesh_x "6[0-9][0-9][0-9][0-9][0-9]")
set(mesh_y "52[0-9][0-9][0-9][0-9][0-9]")
set(mesh_stations "YYYY MM DD HH ${mesh_x} ${mesh_x} ${mesh_x} ${mesh_x}=>YYYY MM DD HH 603500 600500 600500 603500"
    "YYYY MM DD HH ${mesh_y} ${mesh_y} ${mesh_y} ${mesh_y}=>YYYY MM DD HH 5200500 5200500 5202500 5202500")
# Method 5 on the same mesh.
set(continued_interpolation_method_5_station_edits ${mesh_stations})
foreach(method 6 7 8)
  set(continued_interpolation_method_${method}_args --whole)
  set(continued_interpolation_method_${method}_station_edits ${mesh_stations})
  set(files "temperature.txt\\nprecipitation.txt")
  if(method EQUAL 7)
    set(files "temperature.txt")
  endif()
  set(continued_interpolation_method_${method}_edits
      "[temperature]\n10       interpolation method\ntemperature.txt\n500 2500 5 0 100=>[temperature]\n${method}        interpolation method\n${files}\nnone")
endforeach()

# Lake cells of orvanvco64's soil model with the complete valley's lake in
# its routing (the reservoir of basin.ctl and its abstraction rule): the
# lake collects the water its cells take and puts its level back onto them
# as their ponds ("ponding_storage_top", from the complete valley's empty
# surface storage, not an .asc so that the continued part reads the first
# part's end), carried with the reservoir. (Without a lake in the routing
# the soil model keeps no pond on lake cells, and nothing of the lake would
# be carried.) Method 1 keeps the grids as given; method 2 lowers the ground
# of the lake cells by their ponding capacity at the start of every part.
# The routing's lake wants its cells' tops (ground + capacity) level: the
# valley's lake has them level on the ground as given, so method 2 runs on a
# flat valley (dem.asc 750 m), whose lowered lake cells are level again.
foreach(method 1 2)
  set(continued_topmodel_lake_method_${method}_args --complete --lake)
  set(continued_topmodel_lake_method_${method}_program orvanvco64)
  set(continued_topmodel_lake_method_${method}_control basin_topmodel.ctl)
  set(continued_topmodel_lake_method_${method}_output out_topmodel)
  set(continued_topmodel_lake_method_${method}_edits
      "7       number of standard grids=>10      number of standard grids"
      "soilmoisture.grd available_soil_moisture 0 writecode = 3\n=>soilmoisture.grd available_soil_moisture 0 writecode = 3\nlake.asc lake_codes 0\nmaxpond.asc max_ponding_storage 0\nsurfstor.grd ponding_storage_top 0 writecode = 3\n"
      "0.2     P: share bypassing through macropores\n=>0.2     P: share bypassing through macropores\n[lake_model]\n1       flow control parameter\n${method}       initialization method\n0.08    open-water albedo\n0.001   open-water roughness length [m]\n0       readgrids\n[abstraction_rule_reservoir_1]\n3\n0 0\n20000 0.2\n100000 2.0\n"
      "\nend of descriptions=>\nSP 1 (file = res1.txt, V0 = 5000, A0 = 20000, W0 = 5, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\nend of descriptions")
endforeach()
set(continued_topmodel_lake_method_2_grids dem.asc=750)

# The soil-water model's lake cells with the ground lowered by the pond
# (initialization method 2) and no lake in the routing (the outlet has no
# reservoir, so the cells' tops need not be level): the ponds, the lowered
# ground and the drains switched off on the lake cells are carried.
set(continued_lake_method_2_args --complete --lake)
set(continued_lake_method_2_edits "1       initialization method: grids as given=>2       initialization method"
    "SP 1 (file = res1.txt, V0 = 5000, A0 = 20000, W0 = 5, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n=>")

# Hydrologic response units (the "[SpinUp]" switch once through the period,
# the units the valley's zones): each unit's master cell is computed and
# carried, the other cells take its results.
set(continued_response_units_args --whole)
set(continued_response_units_edits
    "5       number of standard grids=>6       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nzone.asc HydrologicResponseUnits 0"
    "0       SpinUp-switch (0 = no spin-up)=>1       SpinUp-switch\n0       doTemperaturePreSpinUp\n1       repeatCnt\n0       numGrids: the standard grid")

# Coupled with another program once a year (it answered before the start:
# the semaphore file is there): the coupling waits at the first step, takes
# no grids and writes the current temperature and the inform semaphore at
# the end. The sums since an exchange are not examined here: a second
# program would have to answer every interval.
set(continued_coupling_args --whole)
set(continued_coupling_grids sync.sem=1)
set(continued_coupling_edits
    "glaciermelt_qsgl_.stat)\n=>glaciermelt_qsgl_.stat)\n[ExternalCoupling]\n1                     mode: coupled\nsync.sem              the other program's semaphore file\n10                    milliseconds between two looks\nY                     interval: a year\n60                    the other program's time step [min]\n0                     grids to read\n1                     grids to write\ntair.bin temperature current\n0                     statistics to write\ninform.sem            the semaphore file published\nCommand=Continue[semi]     its content\n")

# The cold spell split at noon, while the top layers thaw by day: the soil
# temperatures and the liquid shares mid-thaw.
set(continued_frozen_soil_noon_args --whole --heat)
set(continued_frozen_soil_noon_station_edits ${continued_frozen_soil_station_edits})
set(continued_frozen_soil_noon_start_day 2)
set(continued_frozen_soil_noon_first_edits "23      end hour=>11      end hour")
set(continued_frozen_soil_noon_continued_edits "0       start hour=>12      start hour")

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

# Dynamic glaciers beside the interception and the crowns' snow on the small
# valley (8 x 6 cells): the two ice cells glacierized and a cell half and
# one 0.4 glacierized beside them (one glacier in each subbasin), firn from
# 1500 m on in three levels. Three days split at noon of the second (snow
# lies on the ground and in the crowns), the yearly update at the end of
# that day, in the continued part: the open share's interception storages
# and the crowns' snow and the glacier state are carried; the water account
# books what the update buries from the shares of the continued part's start.
string(REPLACE "3 3200 1.8\n2 5" "3 1500 1.8\n2 5" glacier_share_block "${glacier_update_block}")
set(glacier_share_grids "glacfrac.asc=0 @1=1 @1+0,+1=0.5 @2=1 @2-1,+0=0.4"
    "glaccodes.asc=-9999 @1=1 @1+0,+1=1 @2=2 @2-1,+0=2")
set(glacier_share_edits
    "icefirn.asc ice_firn 0=>glacfrac.asc GlacierizedCells 0\nglaccodes.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic" "${glacier_share_block}")
set(interception_after_snow "11      method: before the snow model, evaporation within the potential transpiration")
foreach(row glacier_interception_method_1 glacier_interception_method_2 glacier_canopy_snow)
  set(continued_${row}_args --whole --size 8x6)
  set(continued_${row}_grids ${glacier_share_grids})
  set(continued_${row}_edits "5       number of standard grids=>6       number of standard grids"
      ${glacier_share_edits})
  set(continued_${row}_days 3)
  set(continued_${row}_start_day 2)
  set(continued_${row}_first_edits "23      end hour=>11      end hour")
  set(continued_${row}_continued_edits "0       start hour=>12      start hour"
      "0 read grid parameter=>1 read grid parameter")
endforeach()
# The interception after the snow (1, 2) takes the cover's outflow of the
# open share; the crowns (21) unload onto the open share's cover alone.
foreach(method 1 2)
  list(APPEND continued_glacier_interception_method_${method}_edits
       "${interception_after_snow}=>${method}       method")
endforeach()
list(APPEND continued_glacier_canopy_snow_args --canopy-snow)

# The crowns' snow beside static glaciers: the valley's two ice cells half
# glacierized, split at noon of the second day.
set(continued_glacier_static_part_canopy_snow_args --whole --size 8x6 --canopy-snow)
set(continued_glacier_static_part_canopy_snow_grids "icefirn.asc=0 @1=0.5 @2=0.5")
set(continued_glacier_static_part_canopy_snow_days 3)
set(continued_glacier_static_part_canopy_snow_start_day 2)
set(continued_glacier_static_part_canopy_snow_first_edits "23      end hour=>11      end hour")
set(continued_glacier_static_part_canopy_snow_continued_edits "0       start hour=>12      start hour")

# The same dynamic glaciers at daily steps on the complete valley with the
# interception after the snow, updated at the end of the third day, in the
# continued part.
set(continued_glacier_interception_daily_args --complete --daily --size 8x6)
set(continued_glacier_interception_daily_grids ${glacier_share_grids})
set(continued_glacier_interception_daily_edits "22       number of standard grids=>23       number of standard grids"
    ${glacier_share_edits} "${interception_after_snow}=>1       method")
list(TRANSFORM continued_glacier_interception_daily_edits REPLACE "\n2 5\n" "\n3 5\n")
set(continued_glacier_interception_daily_continued_edits "0 read grid parameter=>1 read grid parameter")
list(APPEND continued_rows glacier_interception_method_1 glacier_interception_method_2 glacier_canopy_snow
     glacier_static_part_canopy_snow glacier_interception_daily)

# The same glaciers with both tracers, split an hour before the yearly
# update (end of 2 May): the update moves the open shares in the continued
# part's first step, whose report books what it buries of the tracer the
# interception's open shares hold and what it frees, from the extent the
# first part left.
set(continued_glacier_tracers_before_update_args --whole --size 8x6 --two-tracers)
set(continued_glacier_tracers_before_update_grids ${glacier_share_grids})
set(continued_glacier_tracers_before_update_edits "7       number of standard grids=>8       number of standard grids"
    ${glacier_share_edits})
set(continued_glacier_tracers_before_update_days 3)
set(continued_glacier_tracers_before_update_start_day 2)
set(continued_glacier_tracers_before_update_first_edits "23      end hour=>22      end hour")
set(continued_glacier_tracers_before_update_continued_edits "0       start hour=>23      start hour"
    "0 read grid parameter=>1 read grid parameter")
list(APPEND continued_rows glacier_tracers_before_update)

# Heat transfer at daily steps on the complete valley with the radiation
# correction's shadows (method 1): at the junction layers of a cell hold a
# content a rounding above theta_s, as the steps left it. The stack of
# doubles gives it back bit for bit and the continued part goes on from it,
# as the unbroken run does, instead of setting it to theta_s.
set(continued_saturated_contents_daily_args --complete --daily --heat --rain 10 --size 8x6)
set(continued_saturated_contents_daily_edits "2       method: shadows and corrected temperature=>1       method")
list(APPEND continued_rows saturated_contents_daily)

# A thin glacier of nine cells in the upper valley (the first ice cell and
# the cells two rows down and two columns right of it, all glacierized but
# the last, 0.1), whose volume-area relation (VAscaling 0.1) makes a mass
# balance of some centimetres change its area by a cell or more; no firn
# (from 1500 m on, above its cells). The yearly update at the end of 2 May.
set(thin_glacier_grids
    "glacfrac.asc=0 @1=1 @1+0,+1=1 @1+0,+2=1 @1+1,+0=1 @1+1,+1=1 @1+1,+2=1 @1+2,+0=1 @1+2,+1=1 @1+2,+2=0.1"
    "glaccodes.asc=-9999 @1=1 @1+0,+1=1 @1+0,+2=1 @1+1,+0=1 @1+1,+1=1 @1+1,+2=1 @1+2,+0=1 @1+2,+1=1 @1+2,+2=1")
string(REPLACE "28.5 1.36 1 0" "0.1 1.36 1 0" thin_glacier_block "${glacier_update_block}")
string(REPLACE "3 3200 1.8" "3 1500 1.8" thin_glacier_block "${thin_glacier_block}")
set(thin_glacier_edits
    "icefirn.asc ice_firn 0=>glacfrac.asc GlacierizedCells 0\nglaccodes.asc GlacierCodes 0" "${thin_glacier_block}")

# The thin glacier of the whole valley with heat transfer, the radiation's
# factors and the snow model's method on the glacier part (13) under
# energy-balance snow (5) and the interception after the snow (1): the cold
# fronts of the first two days make its mass balance positive, and the
# update glacierizes the cell of 0.1 fully. A cell buried so shows what a
# cell glacierized from the start shows (the soil's root zone, profile
# water, root depth and flux stack, the heat's liquid shares and thaw depth,
# the interception layers' throughfall: 0), not the last values before the
# update, from which the continued part cannot start. Those grids written.
set(continued_glacier_buries_cells_args --whole --heat --size 8x6)
set(continued_glacier_buries_cells_grids ${thin_glacier_grids})
set(continued_glacier_buries_cells_edits "5       number of standard grids=>6       number of standard grids"
    ${thin_glacier_edits} "1       Glacier-Method: degree-day=>13      Glacier-Method: dynamic"
    "1       method (1: temperature index)=>5       method" "${snow_energy_block}"
    "${interception_after_snow}=>1       method"
    "[mm]\n0       write code\nthrough.stat=>[mm]\n5       write code\nthrough.stat"
    "sb05.grd name of the grid or stack\n0=>sb05.grd name of the grid or stack\n5"
    "wurz.grd name of the grid or stack\n0=>wurz.grd name of the grid or stack\n5"
    "qunten.grd name of the grid or stack\n0=>qunten.grd name of the grid or stack\n5"
    "thaw.grd thaw depth grid\n0=>thaw.grd thaw depth grid\n5"
    "se.stk liquid share stack\n0=>se.stk liquid share stack\n5")
list(TRANSFORM continued_glacier_buries_cells_edits REPLACE "surf.asc\n0\nstemp.asc\n0" "surf.asc\n3\nstemp.asc\n3")
set(continued_glacier_buries_cells_continued_edits "0 read grid parameter=>1 read grid parameter")
list(APPEND continued_rows glacier_buries_cells)

# Dynamic glaciers on the first ice cell alone: the other subbasin has none
# until the update at the end of 2 May, where its snow beyond 5 mm makes new
# glacier cells. From then on it routes its glacier runoff and the soil adds
# it, in the unbroken run as in the part continued from the new extent.
string(REPLACE "\n1000 0.25\n" "\n5 0.25\n" first_glacier_block "${glacier_share_block}")
set(continued_glacier_first_in_subbasin_args --whole --size 8x6)
set(continued_glacier_first_in_subbasin_grids "glacfrac.asc=0 @1=1" "glaccodes.asc=-9999 @1=1")
set(continued_glacier_first_in_subbasin_edits "5       number of standard grids=>6       number of standard grids"
    "icefirn.asc ice_firn 0=>glacfrac.asc GlacierizedCells 0\nglaccodes.asc GlacierCodes 0"
    "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic" "${first_glacier_block}")
set(continued_glacier_first_in_subbasin_continued_edits "0 read grid parameter=>1 read grid parameter")
list(APPEND continued_rows glacier_first_in_subbasin)
# The same at daily steps on the complete valley (groundwater, the
# channels and the reservoir take the new glacier's runoff).
set(continued_glacier_first_in_subbasin_daily_args --complete --daily --size 8x6)
set(continued_glacier_first_in_subbasin_daily_grids ${continued_glacier_first_in_subbasin_grids})
set(continued_glacier_first_in_subbasin_daily_edits ${continued_glacier_first_in_subbasin_edits})
list(TRANSFORM continued_glacier_first_in_subbasin_daily_edits REPLACE "^5       number of standard grids=>6 "
     "22       number of standard grids=>23 ")
set(continued_glacier_first_in_subbasin_daily_continued_edits "0 read grid parameter=>1 read grid parameter")
list(APPEND continued_rows glacier_first_in_subbasin_daily)

# Layered snow at daily steps on the complete valley with heat transfer, in
# a cold week (the outlet at -4, -3, 8, -2, 3, -1 and -3 deg C, 2, 5 and
# 8 K colder up the valley; the valley's snowfall of the first two days)
# split after the warm third day: the soil frozen below, packs of three
# layers holding liquid water on almost every cell. The energy-balance snow
# methods (5, 6 with slides, 7 with slides and deposition, 11 with
# deposition), heat method 12 (the heat the water carries) and two and three
# soil sub-steps (the temperature-index snow): the layer stacks, the snow's
# and the soil's temperatures and liquid shares are carried.
set(cold_week -4 -3 8 -2 3 -1 -3)
set(cold_week_rows "")
foreach(day RANGE 1 21)
  math(EXPR which "(${day} - 1) % 7")
  list(GET cold_week ${which} outlet)
  append_valley_temperatures(cold_week_rows ${day} 0 ${outlet})
endforeach()
foreach(row layered_snow_daily_method_5 layered_snow_daily_method_6 layered_snow_daily_method_7
        layered_snow_daily_method_11 layered_snow_daily_heat_method_12 layered_snow_daily_substeps_2
        layered_snow_daily_substeps_3)
  set(continued_${row}_args --complete --daily --heat --size 8x6)
  # Heat, snow layers and the soil's sub-steps make a daily step slow: the
  # thread comparison's valley is a quarter of the usual, 45 rows for 6
  # threads.
  set(continued_${row}_threads_size 60x45)
  set(continued_${row}_days 6)
  set(continued_${row}_first_days 3)
  set(continued_${row}_start_day 4)
  set(continued_${row}_station_edits
      "(valley temperature \\[deg C\\]\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n)[^@]*=>\\1${cold_week_rows}")
  set(continued_${row}_edits ${continued_layered_snow_edits})
  list(APPEND continued_rows ${row})
endforeach()
# The snow methods' blocks and grids as in the snow_method rows, after the
# daily valley's 22 standard grids.
foreach(method 5 6 7 11)
  set(row layered_snow_daily_method_${method})
  list(APPEND continued_${row}_edits "1       method (1: temperature index)=>${method}       method"
       "${snow_energy_block}")
  set(added_grids "")
  set(standard_grids 22)
  if(method MATCHES "^(6|7)$")
    list(APPEND continued_${row}_grids slide1.asc=0.25 slide2.asc=0.25 slide3.asc=0.25 slide4.asc=0.25)
    foreach(k 1 2 3 4)
      string(APPEND added_grids "\nslide${k}.asc slidefraction${k} 0")
    endforeach()
    math(EXPR standard_grids "${standard_grids} + 4")
  endif()
  if(method MATCHES "^(7|11)$")
    list(APPEND continued_${row}_grids deposition_index.asc=0.2)
    string(APPEND added_grids "\ndeposition_index.asc deposition_index 0")
    math(EXPR standard_grids "${standard_grids} + 1")
  endif()
  if(added_grids)
    list(APPEND continued_${row}_edits
         "22       number of standard grids=>${standard_grids}       number of standard grids"
         "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0${added_grids}")
  endif()
endforeach()
list(APPEND continued_layered_snow_daily_heat_method_12_edits "11      method: implicit=>12      method: implicit")
foreach(count 2 3)
  list(APPEND continued_layered_snow_daily_substeps_${count}_edits
       "1       sub-steps per model step=>${count}       sub-steps per model step")
endforeach()

# The thin glacier shrinking on the whole valley's floor (method 11): the
# update at the end of 2 May takes share off its edge cells and the cell of
# 0.1 out of the glacier (code -9999), whose open share grows under the
# snow, interception and soil it holds. Split right after the update and
# at noon before it: the shrunk extent and codes, the mass balances of the
# cells that stay and the open shares' storages are carried.
foreach(row glacier_shrinks glacier_shrinks_noon)
  set(continued_${row}_args --whole --size 8x6)
  set(continued_${row}_grids ${thin_glacier_grids})
  set(continued_${row}_edits "5       number of standard grids=>6       number of standard grids"
      ${thin_glacier_edits} "1       Glacier-Method: degree-day=>11      Glacier-Method: dynamic")
  set(continued_${row}_continued_edits "0 read grid parameter=>1 read grid parameter")
endforeach()
set(continued_glacier_shrinks_noon_start_day 2)
set(continued_glacier_shrinks_noon_first_edits "23      end hour=>11      end hour")
list(APPEND continued_glacier_shrinks_noon_continued_edits "0       start hour=>12      start hour")
# The same glacier at daily steps on the complete valley with the
# radiation's factors (method 12), split after the update and a day before.
foreach(row glacier_shrinks_daily glacier_shrinks_daily_before)
  set(continued_${row}_args --complete --daily --size 8x6)
  set(continued_${row}_grids ${thin_glacier_grids})
  set(continued_${row}_edits "22       number of standard grids=>23       number of standard grids"
      ${thin_glacier_edits} "1       Glacier-Method: degree-day=>12      Glacier-Method: dynamic")
  set(continued_${row}_continued_edits "0 read grid parameter=>1 read grid parameter")
endforeach()
set(continued_glacier_shrinks_daily_before_first_days 1)
set(continued_glacier_shrinks_daily_before_start_day 2)
list(APPEND continued_rows glacier_shrinks glacier_shrinks_noon glacier_shrinks_daily glacier_shrinks_daily_before)

# Snow sliding over cells of unequal relative areas (a "RelCellArea" grid of
# 0.5 to 1 read as a standard grid, each cell's value other than its
# neighbours') on the complete valley with surface routing: the slides move
# volumes between cells of other areas, the surface water runs across them.
# Temperature-index snow with slides (method 8) hourly; temperature-wind
# snow with slides and deposition (14) at daily steps on the small valley
# in ten times its rain, surface routing switched on there, split where the
# snow lies deepest (after day 2). The storages of every cell, whose water
# is its mm over its own area, are carried.
set(unequal_areas "rca.asc=0.5,0.625,0.75,0.875,1")
set(continued_unequal_areas_args --complete)
set(continued_unequal_areas_daily_args --complete --daily --size 8x6 --rain 10 --module SurfaceRoutingModel=1)
set(continued_unequal_areas_daily_days 5)
foreach(row unequal_areas unequal_areas_daily)
  set(method 8)
  set(standard_grids 21)
  set(added_grids "\nrca.asc RelCellArea 0")
  set(continued_${row}_grids ${unequal_areas} slide1.asc=0.25 slide2.asc=0.25 slide3.asc=0.25 slide4.asc=0.25)
  foreach(k 1 2 3 4)
    string(APPEND added_grids "\nslide${k}.asc slidefraction${k} 0")
  endforeach()
  if(row STREQUAL "unequal_areas_daily")
    set(method 14)
    set(standard_grids 22)
    list(APPEND continued_${row}_grids deposition_index.asc=0.2)
    string(APPEND added_grids "\ndeposition_index.asc deposition_index 0")
  endif()
  string(LENGTH "${method}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT " " ${pad} spaces)
  list(LENGTH continued_${row}_grids added)
  math(EXPR with_added "${standard_grids} + ${added}")
  set(continued_${row}_edits "1       method (1: temperature index)=>${method}${spaces}method" "${snow_energy_block}"
      "${standard_grids}       number of standard grids=>${with_added}       number of standard grids"
      "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0${added_grids}")
endforeach()
list(APPEND continued_rows unequal_areas unequal_areas_daily)

# The lake on cells of unequal relative areas, the small valley: its volume
# (each cell's pond over the cell's own area) and the ponds are carried.
set(continued_unequal_areas_lake_args --complete --lake --size 8x6)
set(continued_unequal_areas_lake_grids ${unequal_areas})
set(continued_unequal_areas_lake_edits "23       number of standard grids=>24       number of standard grids"
    "icefirn.asc ice_firn 0=>icefirn.asc ice_firn 0\nrca.asc RelCellArea 0")
list(APPEND continued_rows unequal_areas_lake)

# The end state in netCDF files ("WriteNetcdfGrids = 1" beside the double
# precision): every grid and stack goes to "<name>.nc", which the continued
# part reads where the control file names "<name>". The complete valley with
# heat transfer on the small valley: the soil's grids and stacks, the snow's,
# the interception's, the groundwater heads, the surface water, "SSDTemp"
# and the last albedo.
set(continued_netcdf_state_args --complete --heat --size 8x6)
set(continued_netcdf_state_edits "WriteDoubleGrids = 1=>WriteDoubleGrids = 1\nWriteNetcdfGrids = 1")
list(APPEND continued_rows netcdf_state)

# Dynamic glaciers (method 13) beside the lake at daily steps in thirty
# times the rain: the snow on the lake cell beside the glacier of subbasin
# 2 grows past 1000 mm, but the update at the end of 2 May makes no lake
# cell a glacier. Split right before the update's day and right after it:
# the continued parts update, and go on from, the extent the unbroken run has.
set(continued_glacier_beside_lake_args --complete --daily --lake --rain 30 --size 8x6)
set(continued_glacier_beside_lake_grids ${glacier_share_grids})
set(continued_glacier_beside_lake_edits "24       number of standard grids=>25       number of standard grids"
    ${glacier_share_edits})
list(TRANSFORM continued_glacier_beside_lake_edits REPLACE "=>11      Glacier-Method: dynamic"
     "=>13      Glacier-Method: dynamic")
set(continued_glacier_beside_lake_continued_edits "0 read grid parameter=>1 read grid parameter")
set(continued_glacier_beside_lake_days 3)
set(continued_glacier_beside_lake_parts 1 2)
list(APPEND continued_rows glacier_beside_lake)
