# The example basin's start-up: make_example_basin writes the basin and its
# control file (every sub-model off, no meteorological input), and the run
# derives, once, into out/: relative cell areas, cell sizes and coordinates
# (zone.intern.*), slope and aspect (dem.intern.*) and the region transition
# weights (regions.intern.*), all binary single-precision grids. The run
# itself ends after the model period with status 0.
set(CASE_GENERATOR make_example_basin)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
