// make_example_basin: writes the example basin into a folder.
//
//   make_example_basin <folder> [--meteo | --valley | --whole [--heat] [--canopy-snow] | --complete
//                      [--connected | --lake] [--daily] [--irrigation [--origin 1]]] [--tracer | --two-tracers]
//                      [--size <n>x<m>]
//                      [--uz-column | --uz-basin] [--routing] [--days <n>] [--start-day <n>] [--state <folder>]
//                      [--module <name>=<switch>[/<minutes>]]...
//                      [--without <section>]...
//
// The basin: 8 x 6 cells of 100 m (lower-left corner 3500000/5500000), a
// frame of nodata cells around zone 7 (columns 2-4) and zone 3 (columns 5-7);
// the elevation rises by 1 m per column from 501 m. Files written:
//   zone.asc   the zone grid            dem.asc   the elevation model
//   river_links.asc  link 1 in row 3, columns 2-3; link 2 in column 6, rows 2-5
//   regions.asc      regression region 1 in columns 1-4, region 2 in columns 5-8
//   out/       the output directory     basin.ctl the control file
// The start-up derives from them, once, into out/: relative cell areas, cell
// sizes and coordinates (zone.intern.*), slope and aspect (dem.intern.*) and
// the region transition weights (regions.intern.*).
// basin.ctl holds the model-wide sections of the settings, no meteorological
// input, no tracers, and every sub-model section with flow control parameter
// 0 and time interval 60 minutes; the special output and the data
// assimilation have no section. The evapotranspiration section carries its
// values (method 1, statistics of every step) for a switch set by --module.
// Outputs go under out/, never onto an input.
//
// Options:
//   --meteo                               adds two meteorological inputs from
//       three stations (stations.txt, hourly over the model time):
//       temperature by inverse-distance weighting and precipitation by
//       an elevation regression fitted to the stations every step plus
//       inverse-distance weighting of the residuals; their means over the
//       run go to out/<name>.mit (binary grids), their zone statistics of
//       every step to out/<name>.stat.
//   --valley                              writes the example valley in place
//       of the 8 x 6 basin (described in examples/make_example_basin/): 40 x 30 cells,
//       zone.asc, dem.asc, basin.ctl and one station file <input>.txt per
//       input (temperature by method 10, precipitation by method 1 with
//       the correction of the station values, air humidity by method 4
//       from station values in percent scaled by 0.01 to a fraction 0..1,
//       wind speed by method 1 with anisotropy 0.7 along the valley,
//       global radiation by method 12), 504 hourly rows from 1.5.2001 00:00;
//       each input's ASCII grid at the end of every day and its zone means
//       of every step go to out/. The valley has a land-use table of two
//       entries (meadow on the floor, forest on the slopes, landuse.asc, with
//       the albedo grid albedo.asc that the table fills), so
//       that --module evapotranspiration=1 runs the evapotranspiration model
//       (Penman-Monteith) with its zone statistics of every step.
//       The valley (also with --whole and --complete) gets
//       basin_topmodel.ctl, the valley for orvanvco64 with its output in
//       out_topmodel/: radiation correction, evapotranspiration,
//       interception, snow, the soil model (method 2, subbasins 1 and 2)
//       with infiltration (P 0.2) and the routing of subbasin 1 into 2, on
//       its own grids (topmodel_soil.asc, topmodel_topo.asc,
//       topmodel_flow.asc); see "the valley for orvanvco64" in examples/make_example_basin/.
//   --whole                               the valley with every built
//       vertical process on it (radiation correction, evapotranspiration,
//       interception, snow with two ice cells, the soil-water model on the
//       valley's two soils) and a spring of cold fronts and warm spells in
//       place of the valley's weather; see "the whole valley" in examples/make_example_basin/.
//   --complete                            the whole valley with groundwater
//       (two aquifer layers), surface routing and the channel routing to
//       the outlet through a reservoir; see "the complete valley" in examples/make_example_basin/.
//   --daily                               with --complete: the complete
//       valley at daily steps, with "[model_time]" in its key form, a
//       flow-time grid and a channel whose water stays days in it;
//       groundwater and surface routing off; see "the daily valley" in examples/make_example_basin/.
//   --tracer                              with --valley or --whole: one
//       tracer in "[substance_transport]", "one non_radioactive evaporating
//       min_conc = 0 max_conc = 1e9 mg/l soilini = 1 gwini = 1" (statistics
//       code 2001, grid code 5, files t_one*.sta and .grd), its input
//       concentration trin1.asc (standard grid concflux_tracer_1_input) 1 in
//       every cell and C0 = 1 in every reservoir: every concentration the
//       run writes for it stays 1 (melt of ice and firn dilutes it).
//   --two-tracers                         --tracer and a second tracer
//       "two non_radioactive non_evaporating ... soilini = 0 gwini = 0" of
//       input trin2.asc, 0.5 to 2.5 from cell to cell (SecondTracerInput),
//       none in the reservoirs at the start.
//   --heat                                with --whole: heat transfer in
//       the soil columns.
//   --connected                           with --complete: a second
//       reservoir in subbasin 1 (SP 1, res1.txt) joined to the outlet's
//       (SP 2, res2.txt) by an open channel in place of a rule; see "the
//       complete valley" in examples/make_example_basin/.
//   --irrigation [--origin 1]             with --complete (hourly or daily):
//       irrigation on, from surface water (--origin 1: groundwater); see
//       examples/make_example_basin/irrigation.cpp.
//   --lake                                with --complete: the outlet's
//       reservoir is a lake on a block of floor cells of subbasin 2; see
//       "the complete valley" in examples/make_example_basin/.
//   --canopy-snow                         with --whole: interception method
//       21, snow in the canopy.
//   --thin-soil                           with --whole: the soil-water
//       model as daily runs of large basins use it, methode 3 (dynamic
//       time step) on 10 layers of 0.1 m (ThinSoil).
//   --rain <factor>                       with --valley or --whole: the
//       station precipitation times <factor> (0 to 100), hour by hour.
//   --size <n>x<m>                        with --valley or --whole: the
//       valley on n columns (8 to 4000) and m rows (6 to 3000) of 100 m,
//       its shape, heights and weather kept (see the valley in examples/make_example_basin/);
//       --size 40x30 writes what the option left out writes.
//   --start-day <n>                       with --valley: the run starts on
//       day n (1 to 21, not after the last day) at 00:00 and writes its end
//       state for a run that continues it, in double precision (see
//       "continued runs" in examples/make_example_basin/).
//   --state <folder>                      with --valley: the run starts from
//       the end state a former run wrote into <folder> (relative to the
//       run's folder; the valley's grids are written there too).
//   --uz-column                           the soil-water model on a soil
//       column (alone: one cell of 60 layers under steady rain; with
//       --valley: the valley with two soils of 20 layers); see "soil
//       columns" in examples/make_example_basin/.
//   --uz-basin                            the soil column of --uz-column on
//       10 x 10 domain cells of one subbasin with a travel-time grid; see
//       "soil columns" in examples/make_example_basin/.
//   --topmodel-strip                      orvanvco64's soil model on a strip
//       of 1 x 5 cells of 1000 m; see "the TOPMODEL strip" in examples/make_example_basin/.
//   --routing                             the channel routing on, one
//       routing description per subbasin (the basin: 7 into 3 through one
//       channel; --uz-basin: subbasin 1 alone), the soil-water model's
//       total runoff statistics out/qg.stat with code 2001 on the 21st line
//       of its section; the basin alone also gets out/qg.stat of a former
//       run for -mode:routing; see "routing" in examples/make_example_basin/.
//   --days <n>                            with --valley or --whole: runs the
//       first n of the 21 days only, the station files stay whole; with --uz-column
//       alone: n days (1 to 366) of the column's hourly rain.
//   --module <name>=<switch>[/<minutes>]  sets the flow control parameter
//       (and the time interval) of a sub-model section; special_output and
//       data_assimilation get their section this way. snow_model switched
//       on gets its whole section (SnowValues) and what it looks up and
//       the basin lacks: a land-use table of one entry, landuse.asc, the
//       albedo as a variable grid and zonegrid_soilmodel (on the valley
//       only the last). A switched-on soil-water model also gets a soil
//       table, its zone grid, the subbasin table of the zones (3 and 7,
//       on the valley 1 and 2) and the grids of its start state (see
//       AddSoilWaterGrids); with the evapotranspiration model on, that
//       model's results are left to it (DropEvapotranspirationConstants).
//       SiltingUpModel switched on gets its section (SealingValues: method
//       1) and, unless the basin has them, a tilled field in the land-use
//       table, a loam in the soil table and the land use, soil, albedo and
//       SurfStorSiltingUp as constant variable grids (AddSealingInputs);
//       its water input is the precipitation of --meteo.
//       A section that --uz-column or --whole already wrote keeps its
//       values; only its switch and time interval change.
//   --without <section>                   leaves a section out (name without
//       brackets).
//   -h, --help                            anywhere on the command line: the
//       usage and the options on standard output, exit status 0, nothing
//       written.
// A wrong argument (an unknown option, an option without its value, a
// second folder) prints the problem and the usage on standard error and
// ends with 2 before anything is written.
// Exit status: 0 written, 1 a file could not be written, 2 wrong arguments.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

int main(int argc, char** argv)
{
    using namespace examplebasin;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") return Help();
    }
    if (argc < 2) return Usage("no folder given");
    if (const std::string problem = ArgumentProblem(argc, argv); !problem.empty()) return Usage(problem);
    const std::filesystem::path folder = argv[1];
    std::vector<Section> sections = ControlSections();
    Options o;
    // The valley's and the column's sections first, so that --module and
    // --without act on them.
    for (const int status : {ReadFlags(argc, argv, o), MakeVariants(o, sections)}) {
        if (status != kGoOn) return status;
    }
    if (const int status = ReadValueOptions(argc, argv, o, sections); status != kGoOn) return status;
    if (const int status = FinishSections(folder, o, sections); status != kGoOn) return status;

    std::error_code error;
    std::filesystem::create_directories(folder / "out", error);
    if (error) {
        std::cerr << "make_example_basin: cannot create " << (folder / "out").string() << ": " << error.message()
                  << "\n";
        return 1;
    }
    const std::string head = ControlHead(o);
    std::ostringstream control;
    control << head;
    for (const Section& section : sections) {
        control << "[" << section.name << "]\n";
        for (const std::string& line : section.lines) control << line << "\n";
    }
    if (o.complete) std::filesystem::create_directories(folder / "out" / "first_step", error);
    if (error) {
        std::cerr << "make_example_basin: cannot create " << (folder / "out" / "first_step").string() << ": "
                  << error.message() << "\n";
        return 1;
    }
    return WriteVariant(folder, o, sections, control.str(), head);
}
