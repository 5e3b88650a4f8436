# The soil column (make_example_basin --uz-column): 60 loam layers under 1 mm
# of rain an hour for 20 days. Compared: the derived grids, the end state
# (theta and the other undated grids of the soil-water model, the state file
# with the runoff storages), not the hourly dated grids.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --uz-column)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
set(CASE_COMPARED dem.intern.* zone.intern.* *.grd real_transpiration0.asc state.txt_0)
