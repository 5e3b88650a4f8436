# The whole example valley shortened to its first two days (make_example_basin
# --whole --days 2): the radiation correction, evapotranspiration,
# interception, the snow model with one ice cell per subbasin and the
# soil-water model on the valley's two soils, under the first cold front of
# its spring. Compared: every file of out/: the derived grids, the daily
# grids and the statistics of every step.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --whole --days 2)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
