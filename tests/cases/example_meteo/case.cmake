# The example basin with its meteorology (make_example_basin --meteo): two
# days of hourly steps in which "temperature" is interpolated by inverse
# distance weighting from three stations and "precipitation" by an elevation
# regression fitted to the stations every step with inverse-distance
# weighting of the residuals. Compared: the derived grids, the means of both
# inputs over the run (binary grids) and their zone statistics of every step.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --meteo)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
