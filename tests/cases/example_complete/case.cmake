# The complete example valley shortened to its first two days
# (make_example_basin --complete --days 2): the whole vertical model of
# example_whole, groundwater in two aquifer layers, surface routing and the
# channel routing of subbasin 1 into 2 and of 2 through reservoir 1 to the
# outlet, compared with the generator's observed discharge. Compared: the
# routed discharge with its fit blocks, the reservoir file, the statistics
# of surface routing and of the soil water and groundwater table, and the
# state file with the routing, soil-water and surface-routing sections.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --complete --days 2)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
set(CASE_COMPARED qrouted.txt res1.txt qdsr.stat qisr.stat qbsr.stat qgsr.stat sstor.stat qg.stat sb2.stat gwstand.stat
                  gwn.stat state.txt_0)
