# The example valley shortened to its first two days (make_example_basin
# --valley --days 2): temperature by elevation regression, precipitation by
# inverse-distance weighting of station values corrected for the gauges'
# catch error, air humidity by Thiessen polygons, wind speed by anisotropic
# inverse-distance weighting along the valley and global radiation by
# Thiessen polygons with a lapse rate, from four stations. Compared: the
# derived grids, the ASCII grid of every input at the end of each day and
# its zone statistics of every step.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --valley --days 2)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
