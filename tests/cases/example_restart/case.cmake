# A run continued from a saved state ends as the unbroken run: the whole
# example valley (radiation correction, evapotranspiration, interception,
# the snow model with one ice cell per subbasin, the soil-water model), four
# days straight (make_example_basin --start-day 1: the end state in double
# precision), then two days and two more from the first part's end state
# (--start-day 3 --state ../first/out/: the soil-water, snow and
# interception models read their grids back, and the night's sunshine mean
# "SSDTemp"). At the junction snow from the first cold front lies and the
# glaciers' ice storages hold water. Compared: the end state of the
# straight run and of the continued one with the references, byte for
# byte: the soil water (theta, hydraulic and geodetic heads, groundwater
# grids, base flow), the snow cover, the interception storages, "SSDTemp"
# and the state file with the runoff and glacier storages.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --whole --days 4 --start-day 1)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
set(end_state theta.grd hh.grd hgeo.grd gwstand.grd gwtheta.grd gwlevel.grd deltagw.grd snowsolid.grd
              snowliquid.grd snowtotal.grd snowdays.grd snowage.grd istore.bin istore_Layer_1.bin SSDTemp.grd
              state.txt_0)
set(CASE_COMPARED ${end_state})
set(CASE_CONTINUE_DAY 3)
set(CASE_CONTINUED_COMPARED ${end_state})
