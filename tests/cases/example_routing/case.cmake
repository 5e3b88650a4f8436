# The example basin with the channel routing on (make_example_basin
# --routing), re-routed from the runoff statistics of a former run
# (out/qg.stat: a wave of 2 mm an hour from zone 7 on the first day) with
# -mode:routing: zone 7 drains through one channel into zone 3. Compared:
# the routed discharge out/qrouted.stat.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --routing)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS -mode:routing basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
set(CASE_COMPARED qrouted.stat)
