# The example valley for orvanvco64 shortened to its first two days
# (make_example_basin --valley --days 2, basin_topmodel.ctl): the valley's
# meteorology, radiation correction, evapotranspiration, interception, snow,
# the soil model (method 2, subbasins 1 and 2) with infiltration (P 0.2)
# ahead of it and the routing of subbasin 1 into 2. Compared: every file of
# out_topmodel/ (the derived grids, the daily grids of the inputs, the
# statistics of every step, the routed discharge, the peak-flow grid and the
# storage content).
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --valley --days 2)
set(CASE_PROGRAM orvanvco64)
set(CASE_ARGS basin_topmodel.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out_topmodel)
set(CASE_TOLERANCE 0)
