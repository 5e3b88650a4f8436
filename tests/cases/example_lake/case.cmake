# The complete valley with the outlet's reservoir as a lake on floor cells of
# subbasin 2 (make_example_basin --complete --lake): two days through the
# real program, lakes on for routing, soil water, evapotranspiration and
# snow. Every file of out/: res1.txt with the lake's area and level, the
# routed discharge, the statistics, the grids and the state file.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --complete --lake --days 2)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
