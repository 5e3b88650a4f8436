# The lake valley (make_example_basin --complete --lake) continued from a
# saved state ends as the unbroken run: four days straight (--start-day 1),
# then two days and two more from the first part's end state (--start-day 3
# --state ../first/out/). The end state of example_complete_restart plus the
# pond of the soil-water model, on which the lake's water lies, and the
# state file with the lake's volume, byte for byte.
set(CASE_GENERATOR make_example_basin)
set(CASE_GENERATOR_ARGS --complete --lake --days 4 --start-day 1)
set(CASE_PROGRAM orvanvzo64)
set(CASE_ARGS basin.ctl)
set(CASE_EXIT_STATUS 0)
set(CASE_OUTPUT out)
set(CASE_TOLERANCE 0)
set(end_state theta.grd hh.grd hgeo.grd gwstand.grd gwtheta.grd gwlevel.grd deltagw.grd pond.grd snowsolid.grd
              snowliquid.grd snowtotal.grd snowdays.grd snowage.grd istore.bin istore_Layer_1.bin SSDTemp.grd
              heads1.bin heads1_old.bin heads2.bin heads2_old.bin surfstor.grd res1.txt state.txt_0)
set(CASE_COMPARED ${end_state})
set(CASE_CONTINUE_DAY 3)
set(CASE_CONTINUED_COMPARED theta.grd hh.grd hgeo.grd gwstand.grd gwtheta.grd gwlevel.grd deltagw.grd pond.grd
                            snowsolid.grd snowliquid.grd snowtotal.grd snowdays.grd snowage.grd istore.bin
                            istore_Layer_1.bin SSDTemp.grd heads1.bin heads1_old.bin heads2.bin heads2_old.bin
                            surfstor.grd state.txt_0)
