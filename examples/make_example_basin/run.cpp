// make_example_basin: the steps of a run, from the command line to the
// files written (make_example_basin.cpp lists the options).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

// The flags and --size, read before the sections are made; kGoOn or the
// exit status of a wrong argument.
int ReadFlags(int argc, char** argv, Options& o)
{
    // Starts at 2, behind the program's name and the folder. This pass must come before
    // MakeVariants, which builds the sections from these flags; the options that change finished
    // sections wait for ReadValueOptions.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--valley") o.valley = true;
        if (option == "--whole") o.whole = true;
        // --complete builds on the whole valley, so it sets both; MakeVariants then derives the
        // valley itself from whole.
        if (option == "--complete") o.complete = o.whole = true;
        if (option == "--daily") o.daily = true;
        if (option == "--heat") o.heat = true;
        if (option == "--connected") o.connected = true;
        if (option == "--lake") o.lake = true;
        if (option == "--canopy-snow") o.canopySnow = true;
        // irrigation holds the origin of the water: 0 off, 1 groundwater, 2 surface water, -1 a
        // wrong --origin. Surface water is filled in only while the field is still 0, so "--origin
        // 1 --irrigation" and "--irrigation --origin 1" both end with 1.
        if (option == "--irrigation" && o.irrigation == 0) o.irrigation = 2;
        // A wrong value is only marked with -1 here; MakeVariants reports it.
        if (option == "--origin") o.irrigation = i + 1 < argc && std::string(argv[i + 1]) == "1" ? 1 : -1;
        if (option == "--thin-soil") o.thinSoil = true;
        if (option == "--uz-column") o.uzColumn = true;
        if (option == "--uz-basin") o.uzBasin = true;
        if (option == "--routing") o.routing = true;
        if (option == "--topmodel-strip") o.strip = true;
        // The maximum keeps a later --tracer from lowering the 2 of an earlier --two-tracers.
        if (option == "--tracer") o.tracers = std::max(o.tracers, 1);
        if (option == "--two-tracers") o.tracers = 2;
        // Steps onto the value, so that it is never taken for a flag: in "--without --lake" the
        // second word is a section name. ArgumentProblem refuses a value option at the end of the
        // line, so after that check argv[i] exists for --size below.
        if (IsValueOption(option)) ++i;
        if (option == "--size") {
            o.sized = true;
            if (!ParseSize(argv[i], o.shape)) {
                return Usage("--size needs <columns>x<rows>, " + std::to_string(kValleyMinColumns) + " to " +
                             std::to_string(kValleyMaxColumns) + " columns and " + std::to_string(kValleyMinRows) +
                             " to " + std::to_string(kValleyMaxRows) + " rows");
            }
        }
    }
    return kGoOn;
}

// The variants' sections, in the order that lets one build on another.
int MakeVariants(Options& o, std::vector<Section>& sections)
{
    // The exclusions and needs are tested ahead of the first Make call, apart from those of the
    // tracers and the routing. This one comes before whole is turned into valley, so that the
    // message names the option the user gave.
    if (o.whole && (o.uzColumn || o.uzBasin)) return Usage("--whole excludes --uz-column and --uz-basin");
    if (o.heat && !o.whole) return Usage("--heat needs --whole");
    if (o.canopySnow && !o.whole) return Usage("--canopy-snow needs --whole");
    if (o.thinSoil && !o.whole) return Usage("--thin-soil needs --whole");
    if ((o.connected || o.lake) && !o.complete) return Usage(std::string(o.connected ? "--connected" : "--lake") + " needs --complete");
    if (o.connected && o.lake) return Usage("--connected and --lake exclude each other");
    if (o.daily && !o.complete) return Usage("--daily needs --complete");
    if (o.irrigation < 0) return Usage("--origin needs 1 (groundwater)");
    if (o.irrigation != 0 && !o.complete) return Usage("--irrigation needs --complete");
    // From here on valley covers --valley, --whole and --complete. The tests and calls below rely
    // on it, as do the later steps, which ask for valley alone when they mean any of the three.
    o.valley = o.valley || o.whole;
    if (o.sized && !o.valley) return Usage("--size needs --valley or --whole");
    if (o.uzBasin && (o.uzColumn || o.valley)) return Usage("--uz-basin excludes --uz-column and --valley");
    // Since valley includes whole by now, this test covers --whole and --complete as well.
    if (o.strip && (o.valley || o.uzColumn || o.uzBasin || o.routing)) {
        return Usage("--topmodel-strip excludes --valley, --whole, --uz-column, --uz-basin and --routing");
    }
    if (o.strip) MakeTopmodelStrip(sections);
    // o.days still has its initial value here, because --days is read later; ReadValueOptions then
    // rewrites the end day in the finished section.
    if (o.valley) MakeValley(sections, o.days, o.shape);
    // Each call changes the sections that the former ones left. MakeIrrigation, for instance,
    // looks up the standard grids, the land-use table and the soil-water section and edits their
    // lines, so these must be in place before it runs.
    if (o.whole) MakeWhole(sections, o.heat, o.canopySnow);
    if (o.thinSoil) ThinSoil(sections);
    if (o.complete) MakeComplete(sections, o.shape, o.connected);
    if (o.daily) DailyOff(sections);
    if (o.lake) MakeLake(sections);
    if (o.irrigation != 0) MakeIrrigation(sections, o.irrigation);
    if (o.tracers > 0 && !o.valley) return Usage("--tracer and --two-tracers need --valley or --whole");
    if (o.tracers > 0) MakeTracers(sections, o.tracers);
    // --uz-column has two meanings: with --valley it gives the valley its soils, alone it makes
    // the single soil column. The combination with --whole was refused at the top.
    if (o.uzColumn && o.valley) MakeValleySoils(sections);
    if (o.uzColumn && !o.valley) MakeColumn(sections);
    if (o.uzBasin) MakeColumnBasin(sections);
    if (o.routing && (o.valley || o.uzColumn)) return Usage("--routing needs the example basin or --uz-basin");
    if (o.routing) AddRouting(sections, o.uzBasin);
    return kGoOn;
}

// --module <name>=<switch>[/<minutes>]: the switch and the time interval of
// a sub-model section, and what a switched-on sub-model needs besides.
int SetModule(const std::string& value, Options& o, std::vector<Section>& sections)
{
    // Splits at the first "=" and then at the first "/": "<name>=2/30" gives the switch "2" and
    // the minutes "30", "<name>=2" the minutes "60". With nothing behind the slash the minutes are
    // empty, and IsInteger refuses them.
    const size_t equals = value.find('=');
    if (equals == std::string::npos) return Usage("--module needs <name>=<switch>[/<minutes>]");
    const std::string name = value.substr(0, equals);
    const std::string setting = value.substr(equals + 1);
    const size_t slash = setting.find('/');
    const std::string moduleSwitch = setting.substr(0, slash);
    const std::string minutes = slash == std::string::npos ? "60" : setting.substr(slash + 1);
    if (!IsInteger(moduleSwitch) || !IsInteger(minutes)) return Usage("not a number in --module " + value);
    auto found = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
    // Two sub-models get their section on demand. For other names the section must exist already,
    // so a --without for the same name earlier on the command line leads to this error.
    if (found == sections.end()) {
        if (name != modulename::kSpecialOutput && name != modulename::kDataAssimilation) {
            return Usage("no sub-model section [" + name + "] to set");
        }
        sections.push_back(Module(name));
        // push_back may move the vector's elements, which makes the old iterator invalid; found is
        // therefore set anew to the added section.
        found = sections.end() - 1;
    }
    // In a sub-model section the first two lines are the switch and the interval. Other sections
    // have a different layout, and the two assignments below would destroy their content.
    if (!found->isModule) return Usage("[" + name + "] is no sub-model section");
    // The value is padded to eight columns, so "1" gets seven blanks and "1440" four; a text of
    // eight or more characters still gets one blank, which keeps it apart from the description.
    found->lines[0] = moduleSwitch + std::string(moduleSwitch.size() < 8 ? 8 - moduleSwitch.size() : 1, ' ') +
                      "flow control parameter (0 = off)";
    found->lines[1] = minutes + std::string(minutes.size() < 8 ? 8 - minutes.size() : 1, ' ') +
                      "time interval [min]";
    // A section that a variant wrote whole keeps its values.
    const bool wholeSection = found->lines.size() > 2;
    // The switch is compared as text; a negative number counts as switched on too.
    if (name == modulename::kSnow && moduleSwitch != "0" && !wholeSection) {
        const std::vector<std::string> values = SnowValues();
        found->lines.resize(2);
        found->lines.insert(found->lines.end(), values.begin(), values.end());
        // Only noted here: FinishSections adds the inputs once all options are read, and
        // WriteVariant writes landuse.asc for the small basin because of it.
        o.snowInputs = true;
    }
    if (name == modulename::kSiltingUp && moduleSwitch != "0" && !wholeSection) {
        const std::vector<std::string> values = SealingValues();
        found->lines.insert(found->lines.end(), values.begin(), values.end());
        // Like snowInputs, a note for FinishSections, which adds the inputs for this sub-model.
        o.sealingInputs = true;
    }
    // A switched-on soil-water model reads its whole section and
    // ranks the subbasins of its own zone grid (the valley's 1 and 2).
    if (name == modulename::kUnsaturatedZone && moduleSwitch != "0" && !wholeSection) {
        SoilWaterSetup setup;
        // The valley has subbasins of its own; without it the setup keeps its default ones.
        if (o.valley) setup.subbasins = ValleySoilSetup().subbasins;
        const std::vector<std::string> values = SoilWaterValues(setup);
        found->lines.resize(2);
        found->lines.insert(found->lines.end(), values.begin(), values.end());
        for (Section& s : sections) {
            // A table of one line has no soil in it yet, so one loam soil is filled in. A table
            // that already lists soils is longer and stays as it is.
            if (s.name == "soil_table" && s.lines.size() == 1) {
                s.lines = {"1       number of soil types", "1 loam method MultipleHorizons {",
                           " layers = 2 3;",
                           " ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;",
                           " thickness = 0.1;", "}"};
            }
            // Three lines are the count and two grids; the zone grid becomes the third, and the
            // count must follow. Afterwards the section has four lines, so a repeated --module
            // does not add the grid twice.
            if (s.name == "standard_grids" && s.lines.size() == 3) {
                s.lines[0] = "3       number of standard grids";
                s.lines.push_back(std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0");
            }
        }
        AddSoilWaterGrids(sections);
    }
    return kGoOn;
}

// The options with values, and --meteo, in their order on the command line.
int ReadValueOptions(int argc, char** argv, Options& o, std::vector<Section>& sections)
{
    // The second pass over the same arguments, now with the sections made. Its options act in the
    // order given: "--module" followed by "--without" for one section sets it and then removes it,
    // the reverse order fails in SetModule.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--meteo") {
            o.meteo = true;
            continue;
        }
        // ReadFlags has dealt with these; --meteo above is the one flag that is taken in this
        // pass.
        if (IsFlagOption(option)) {
            continue;
        }
        if (i + 1 >= argc) return Usage("option " + option + " needs a value");
        const std::string value = argv[++i];
        // For the column alone --days has its own range and its own field, columnDays. The test of
        // valley is reliable here because MakeVariants has already set it for --whole and
        // --complete.
        if (option == "--days" && o.uzColumn && !o.valley) {
            // IsInteger comes first, since std::stoi throws on text without a number; the order of
            // the conditions matters.
            if (!IsInteger(value) || std::stoi(value) < 1 || std::stoi(value) > kColumnMaxDays) {
                return Usage("--days needs a number of days from 1 to " + std::to_string(kColumnMaxDays) +
                             " with --uz-column");
            }
            o.columnDays = std::stoi(value);
            // The model time was written with the default length, so its lines are made anew for
            // the chosen one.
            for (Section& s : sections) {
                if (s.name == "model_time") s.lines = ColumnModelTime(o.columnDays);
            }
        } else if (option == "--days") {
            if (!o.valley || !IsInteger(value) || std::stoi(value) < 1 || std::stoi(value) > 21) {
                return Usage("--days needs --valley (1 to 21 days) or --uz-column");
            }
            o.days = std::stoi(value);
            for (Section& s : sections) {
                // Only the end day changes, the sixth line of the section. The number is padded to
                // eight columns: "14" gets six blanks.
                if (s.name == "model_time") s.lines[5] = value + std::string(8 - value.size(), ' ') + "end day";
            }
        } else if (option == "--size") {
            // Read before the sections were made.
        } else if (option == "--rain") {
            // strtod stops at the first character it cannot use, so the whole value was a number
            // only if end stands on the closing zero: "1.5x" fails. Empty text would pass that
            // test and is refused separately. The range is written as a negated "inside", because
            // NaN fails both comparisons and is thus refused as well.
            char* end = nullptr;
            o.rain = std::strtod(value.c_str(), &end);
            if (!o.valley || value.empty() || *end != '\0' || !(o.rain >= 0.0 && o.rain <= 100.0)) {
                return Usage("--rain needs --valley or --whole and a factor from 0 to 100");
            }
        } else if (option == "--start-day" || option == "--state") {
            // One part of a series of continued runs (MakeContinuable).
            if (!o.valley) return Usage(option + " needs --valley");
            if (option == "--state") {
                if (value.empty()) return Usage("--state needs a folder");
                // The run joins the folder and its file names as text: a
                // folder given without its "/" is one all the same.
                o.stateFolder = value.back() == '/' ? value : value + "/";
                // FinishSections calls MakeContinuable only for a start day above 0, so a state
                // without --start-day starts on day 1. Because only a 0 is replaced, "--start-day
                // 5" holds whether it stands before or after --state.
                if (o.startDay == 0) o.startDay = 1;
            } else if (!IsInteger(value) || value.size() > 2 || std::stoi(value) < 1 || std::stoi(value) > 21) {
                return Usage("--start-day needs a day from 1 to 21");
            } else {
                o.startDay = std::stoi(value);
            }
        } else if (option == "--origin") {
            continue;  // read with the flags
        } else if (option == "--without") {
            // A name that matches no section removes nothing and is not reported.
            std::erase_if(sections, [&](const Section& s) { return s.name == value; });
        } else if (option == "--module") {
            // An error inside SetModule has already been printed; its status only has to be passed
            // on.
            if (const int status = SetModule(value, o, sections); status != kGoOn) return status;
        } else {
            return Usage("unknown option " + option);
        }
    }

    return kGoOn;
}

// What the options add when all are read.
int FinishSections(const std::filesystem::path& folder, Options& o, std::vector<Section>& sections)
{
    // These tests stand here and not in MakeVariants because meteo is set only by
    // ReadValueOptions. valley includes --whole and --complete.
    if (o.meteo && o.valley) return Usage("--meteo and --valley exclude each other");
    if (o.meteo && o.uzColumn) return Usage("--meteo and --uz-column exclude each other");
    if (o.meteo && o.uzBasin) return Usage("--meteo and --uz-basin exclude each other");
    if (o.meteo) AddMeteorology(sections);
    if (o.snowInputs) AddSnowInputs(sections);
    if (o.sealingInputs) AddSealingInputs(sections);
    // Asked after all options are read, because a --module anywhere on the line can switch this
    // sub-model on or off.
    if (IsSwitchedOn(sections, modulename::kEvapotranspiration)) DropEvapotranspirationConstants(sections);
    // The same day for both is allowed and leaves a run of one day: "--start-day 7 --days 7"
    // passes, "--start-day 8 --days 7" does not. Without --start-day and --state the start day is
    // 0.
    if (o.startDay > o.days) {
        return Usage("--start-day " + std::to_string(o.startDay) + " lies after the last day " + std::to_string(o.days));
    }
    // The state folder counts from the run's folder, which need not exist yet. Normalizing as text
    // turns "b/../a/" into "a/", so that a is found even while b is missing; the file system
    // itself may fail to resolve the path through b.
    if (!o.stateFolder.empty() && !std::filesystem::is_directory((folder / o.stateFolder).lexically_normal())) {
        return Usage("--state: no folder " + (folder / o.stateFolder).lexically_normal().string() +
                     " (run the former part first)");
    }
    // startDay and stateFolder are final only now. MakeDaily comes after this step and is given
    // the start day too, which is 0 for a run that is not part of a series.
    if (o.startDay > 0) MakeContinuable(sections, o.startDay, o.stateFolder);
    if (o.daily) MakeDaily(sections, o.days, o.startDay);
    if (o.valley) NameBinaryGrids(sections);

    return kGoOn;
}

// The comment lines at the top of the control file.
std::string ControlHead(const Options& o)
{
    std::ostringstream control;
    // The order of the branches decides: --whole also sets valley, so it must be asked first, and
    // --valley with --uz-column gets the head of the valley. The lines begin with "#" and state
    // the sizes and days actually chosen, so they follow the options.
    if (o.whole) {
        control << "# The whole example valley: " << o.shape.columns << " x " << o.shape.rows
                << " cells of 100 m, subbasins 1 (upper valley, west) and 2\n"
                << "# (lower valley, east), " << (o.daily ? "daily" : "hourly") << " steps from 1.5.2001 over " << o.days
                << " days of a spring with cold fronts and warm\n"
                << "# spells; radiation correction, evapotranspiration, interception, snow with two ice cells and\n"
                << "# the soil-water model" << (o.heat ? " with heat transfer" : "") << " on their own inputs.\n"
                << (o.complete ? "# With them groundwater in two aquifer layers, surface routing and the channel routing:\n"
                               "# subbasin 1 into 2, and 2 to the outlet through reservoir 1.\n"
                               "# Written by make_example_basin --complete; every other sub-model is present and "
                               "switched off.\n"
                               + std::string(o.daily ? "# --daily: daily station rows, 24 routing sub-intervals, a "
                                                     "flow-time grid; groundwater\n# and surface routing off.\n"
                                                   : "")
                             : "# Written by make_example_basin --whole; every other sub-model is present and "
                               "switched off.\n");
    } else if (o.valley) {
        control << "# Example valley: " << o.shape.columns << " x " << o.shape.rows
                << " cells of 100 m, zones 1 (upper valley, west) and 2 (lower valley,\n"
                << "# east), hourly steps from 1.5.2001 over " << o.days << " days, five interpolated inputs.\n"
                << "# Written by make_example_basin --valley; every other sub-model is present and switched off.\n";
    } else if (o.strip) {
        control << "# Example TOPMODEL strip for orvanvco64: 1 x 5 cells of 1000 m, subbasins 3 3 3 7 7, two hourly\n"
                << "# steps from 1.1.2020 with 12 and 0 mm of rain; the soil model on, infiltration off.\n"
                << "# Written by make_example_basin --topmodel-strip; every other sub-model is present and switched off.\n";
    } else if (o.uzBasin) {
        control << "# Example soil-column basin: 10 x 10 cells of 100 m of one subbasin with the loam column of\n"
                << "# --uz-column, travel times of 1800, 5400 and 9000 s, 48 hourly steps from 1.1.2020.\n"
                << "# Written by make_example_basin --uz-basin; every other sub-model is present and switched off.\n";
    } else if (o.uzColumn) {
        // The days are given as hourly steps: 3 days appear as 72.
        control << "# Example soil column: the centre cell of 3 x 3 cells of 100 m, 60 loam layers of 0.05 m,\n"
                << "# 1 mm of rain every hour over " << o.columnDays * 24 << " hourly steps from 1.1.2020.\n"
                << "# Written by make_example_basin --uz-column; every other sub-model is present and switched off.\n";
    } else {
        control << "# Example basin: 8 x 6 cells of 100 m, zones 7 (west) and 3 (east), hourly steps.\n"
                << "# Written by make_example_basin; every sub-model is present and switched off.\n";
    }
    return control.str();
}

// Writes the grids, the station files and the control file of the variant;
// the exit status.
int WriteVariant(const std::filesystem::path& folder, const Options& o, const std::vector<Section>& sections,
                 const std::string& control, const std::string& head)
{
    // valley is asked first, so --valley with --uz-column is written here and not as the single
    // column below.
    if (o.valley) {
        // One chain of writes: the first that fails ends it with status 1, and files written
        // before it stay. Optional parts have the form "not wanted, or written", so an option that
        // is off counts as success. The TOPMODEL state folder receives inputs only if it exists;
        // unlike the state folder itself, FinishSections has not checked it.
        return WriteTopmodelValley(folder, o.days, o.shape, o.startDay, TopmodelState(o.stateFolder), o.daily) &&
                       WriteValley(folder, control, o.shape, o.whole ? kWholeWeather : kValleyWeather,
                                   o.uzColumn || o.whole, o.whole, o.daily, o.rain) &&
                       (!o.lake || WriteLakeGrids(folder, o.shape)) &&
                       (o.irrigation == 0 || WriteIrrigationGrid(folder, o.shape)) &&
                       (o.tracers == 0 || WriteTracerGrids(folder, o.shape, o.tracers)) &&
                       (!o.complete || (WriteCompleteGrids(folder, o.shape, o.daily) &&
                                      Write(folder / "first_step.ctl", FirstStepControl(sections, head)))) &&
                       (o.stateFolder.empty() || WriteInputsIntoState(folder, o.stateFolder)) &&
                       (o.stateFolder.empty() || !std::filesystem::is_directory((folder / TopmodelState(o.stateFolder)).lexically_normal()) ||
                        WriteInputsIntoState(folder, TopmodelState(o.stateFolder)))
                   ? 0
                   : 1;
    }
    if (o.strip) return WriteTopmodelStrip(folder, control) ? 0 : 1;
    // MakeVariants excludes --uz-basin together with --uz-column or the valley, so these branches
    // do not compete. With --routing no out/qg.stat is written here, since this branch returns
    // before the former runoff file below.
    if (o.uzBasin) {
        return Write(folder / "zone.asc", BasinGrid(BasinZone)) && Write(folder / "dem.asc", BasinGrid(ColumnElevation)) &&
                       Write(folder / "flow.asc", BasinGrid(BasinFlowTime)) &&
                       Write(folder / "basin.ctl", control) &&
                       Write(folder / (std::string(inputname::kPrecipitation) + ".txt"),
                             ColumnStationFile(kColumnHours / 24))
                   ? 0
                   : 1;
    }
    if (o.uzColumn) {
        // The rain file is made for columnDays, the same number that set the model time, so both
        // cover the same period.
        return Write(folder / "zone.asc", ColumnGrid(ColumnZone)) &&
                       Write(folder / "dem.asc", ColumnGrid(ColumnElevation)) &&
                       Write(folder / "basin.ctl", control) &&
                       Write(folder / (std::string(inputname::kPrecipitation) + ".txt"), ColumnStationFile(o.columnDays))
                   ? 0
                   : 1;
    }
    // The small basin, reached when no other variant was chosen. Its four grids and basin.ctl are
    // written in any case; the former runoff, the land use and the station files only for
    // --routing, a snow section filled in by SetModule, and --meteo. As in the chains above, the
    // first failure skips the rest.
    const bool written = (!o.routing || Write(folder / "out" / "qg.stat", FormerRunoffFile())) &&
                         Write(folder / "zone.asc", Grid(Zone)) && Write(folder / "dem.asc", Grid(Elevation)) &&
                         Write(folder / "river_links.asc", Grid(RiverLink)) &&
                         Write(folder / "regions.asc", Grid(Region)) && Write(folder / "basin.ctl", control) &&
                         (!o.snowInputs || Write(folder / "landuse.asc", Grid(Landuse))) &&
                         (!o.meteo || (Write(folder / "stations.txt", StationFile()) &&
                                     Write(folder / "precipitation.txt", PrecipitationFile())));
    return written ? 0 : 1;
}

}  // namespace examplebasin
