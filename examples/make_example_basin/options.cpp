// make_example_basin: options and usage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

// Holds the command line's vocabulary: the help text, the two lists of known options and the
// checks that argument text must pass before it becomes a number. ArgumentProblem walks the
// arguments once with both lists and hands back its finding as text, in the form that Usage
// prints. ReadFlags and ReadValueOptions in run.cpp step through the same arguments with the same
// lists, so a new option needs a place in one of the lists and a branch in the reader that acts on
// it. Nothing is remembered between calls; ParseSize alone writes into an object of its caller.
constexpr const char* kUsage =
    "usage: make_example_basin <folder> [--meteo | --valley | --whole [--heat] [--canopy-snow] | --complete "
    "[--connected | --lake] [--daily] [--irrigation [--origin 1]]] [--tracer | --two-tracers] [--thin-soil] "
    "[--rain <factor>] [--size <n>x<m>] "
    "[--days <n>] "
    "[--start-day <n>] [--state <folder>] [--uz-column | --uz-basin] [--routing] "
    "[--module <name>=<switch>[/<minutes>]]... "
    "[--without <section>]...\n"
    "       make_example_basin -h | --help\n";

// The usage on standard error after the problem; exit status 2.
int Usage(const std::string& problem)
{
    // The problem comes without program name or line break; both are added here, ahead of the
    // short usage.
    std::cerr << "make_example_basin: " << problem << "\n" << kUsage;
    // The steps in run.cpp pass this value on with "return Usage(...)", so a message and its exit
    // status cannot drift apart.
    return 2;
}

// -h or --help anywhere: the usage and the options on standard output,
// exit status 0; nothing is written.
int Help()
{
    std::cout << kUsage
              << "Writes the example basin (8 x 6 cells) into <folder>, or with\n"
                 "  --meteo          two interpolated inputs from three stations\n"
                 "  --valley         the example valley (40 x 30 cells, five interpolated inputs)\n"
                 "  --whole          the valley with every built vertical process and a spring of cold\n"
                 "                   fronts and warm spells: radiation correction, evapotranspiration,\n"
                 "                   interception, snow with two ice cells, the soil-water model\n"
                 "  --complete       the whole valley with groundwater, surface routing and the channel\n"
                 "                   routing through a reservoir to the outlet\n"
                 "  --daily          with --complete: daily steps, the model time in its key form, a flow-time\n"
                 "                   grid, a channel of 40 km; groundwater and surface routing off;\n"
                 "                   basin_topmodel.ctl daily too\n"
                 "  --tracer         with --valley or --whole: tracer one (evaporating, 1 in every input\n"
                 "                   grid cell, soil, groundwater and reservoir)\n"
                 "  --two-tracers    --tracer and tracer two (non-evaporating, inputs 0.5 to 2.5, none at the start)\n"
                 "  --heat           with --whole: heat transfer in the soil\n"
                 "  --canopy-snow    with --whole: interception method 21, snow in the canopy\n"
                 "  --thin-soil      with --whole: the soil-water model with methode 3 on 10 layers of 0.1 m\n"
                 "  --rain <factor>  with --valley or --whole: the station precipitation times <factor> (0 to 100)\n"
                 "  --connected      with --complete: a reservoir in subbasin 1 joined to the outlet's by a channel\n"
                 "  --lake           with --complete: the outlet's reservoir a lake on floor cells of subbasin 2\n"
                 "  --irrigation     with --complete (hourly or daily): irrigation from surface water, four table rows\n"
                 "                   (methods 1 to 4) on the cells of code column mod 5; --origin 1: from groundwater\n"
                 "  --size <n>x<m>   with --valley or --whole: the valley on n columns (8 to 4000) and\n"
                 "                   m rows (6 to 3000) of 100 m, shape, heights and weather kept\n"
                 "  --days <n>       with --valley or --whole the first n of its 21 days; with --uz-column alone\n"
                 "                   n days (1 to 366) of the column's rain\n"
                 "  --start-day <n>  with --valley: starts on day n and writes the end state for a run\n"
                 "                   that continues it (in double precision)\n"
                 "  --state <folder> with --valley: starts from the end state a former run wrote into\n"
                 "                   <folder> (relative to <folder> of the run; its grids go there too)\n"
                 "  --uz-column      the soil-water model on a soil column (with --valley: on the valley)\n"
                 "  --uz-basin       the soil column on 10 x 10 cells of one subbasin\n"
                 "  --topmodel-strip orvanvco64's soil model on 1 x 5 cells of 1000 m, subbasins 3 and 7\n"
                 "  --routing        the channel routing on, one routing description per subbasin; alone also\n"
                 "                   out/qg.stat, the runoff statistics of a former run for -mode:routing;\n"
                 "                   with --uz-basin the soil-water model writes it (code 2001)\n"
                 "  --module <name>=<switch>[/<minutes>]\n"
                 "                   the flow control parameter (and time interval) of a sub-model section\n"
                 "  --without <section>\n"
                 "                   leaves a section out (name without brackets)\n"
                 "  -h, --help       this text; nothing is written\n"
                 "Exit status: 0 written, 1 a file could not be written, 2 wrong arguments.\n";
    return 0;
}

// Options that stand alone. A name listed here without a branch in a reader is accepted silently:
// ReadFlags passes over what it does not test, and ReadValueOptions skips the flags other than
// --meteo.
bool IsFlagOption(const std::string& text)
{
    return text == "--meteo" || text == "--valley" || text == "--whole" || text == "--heat" || text == "--uz-column" ||
           text == "--uz-basin" || text == "--routing" || text == "--topmodel-strip" || text == "--complete" ||
           text == "--connected" || text == "--lake" || text == "--canopy-snow" || text == "--daily" ||
           text == "--thin-soil" || text == "--irrigation" || text == "--tracer" || text == "--two-tracers";
}

// Options that take the next argument as their value, whatever it looks like. ArgumentProblem and
// the two readers advance by two arguments for them; a name missing here would have its value
// judged as an argument of its own.
bool IsValueOption(const std::string& text)
{
    return text == "--days" || text == "--without" || text == "--module" || text == "--size" ||
           text == "--start-day" || text == "--state" || text == "--rain" || text == "--origin";
}

// The first problem of the arguments after the program's name, empty when
// none: every argument after the folder is a known option (a value option
// with its value); the folder is no option.
std::string ArgumentProblem(int argc, char** argv)
{
    // Read without a test of argc: the caller must have made sure that there is at least one
    // argument.
    const std::string folder = argv[1];
    // A single "-" still counts as a folder name; from two characters on a leading "-" marks an
    // option. A known option in this place gets the hint about the order, an unknown one is named
    // as such.
    if (folder.size() > 1 && folder[0] == '-') {
        if (IsFlagOption(folder) || IsValueOption(folder)) return "the folder comes first, before " + folder;
        return "unknown option " + folder;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (IsFlagOption(option)) continue;
        if (!IsValueOption(option)) {
            if (option.size() > 1 && option[0] == '-') return "unknown option " + option;
            return "unexpected argument " + option + " (only one folder)";
        }
        // Only the presence of the value is tested, not its content: "--start-day -3" passes here
        // and is refused by ReadValueOptions, which knows the range.
        if (i + 1 >= argc) return "option " + option + " needs a value";
        ++i;
    }
    return {};
}

// Digits only, at most six of them: a count for --size.
bool IsCount(const std::string& text)
{
    // Six digits allow at most 999999, so std::stoi in ParseSize stays within int. Empty text,
    // signs and blanks fail.
    return !text.empty() && text.size() <= 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns and rows of "<n>x<m>" within the bounds of --size; false
// for anything else.
bool ParseSize(const std::string& text, ValleyShape& shape)
{
    // The split is at the first x: "40x30" gives "40" and "30", while "40x30x2" leaves "30x2" for
    // the rows, which IsCount refuses. A capital X does not separate.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string columns = text.substr(0, x);
    const std::string rows = text.substr(x + 1);
    if (!IsCount(columns) || !IsCount(rows)) return false;
    // The shape is overwritten before the bounds are tested, so after a false result it can hold
    // the refused numbers. ReadFlags ends with an error in that case and the shape goes unused.
    shape.columns = std::stoi(columns);
    shape.rows = std::stoi(rows);
    return shape.columns >= kValleyMinColumns && shape.columns <= kValleyMaxColumns && shape.rows >= kValleyMinRows &&
           shape.rows <= kValleyMaxRows;
}

// Accepts decimal digits with an optional leading minus, as in "-1"; a plus sign, blanks and a
// decimal point fail. It judges the form only, so callers compare the range themselves.
bool IsInteger(const std::string& text)
{
    if (text.empty()) return false;
    size_t start = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digit, and std::stoi would throw on it.
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace examplebasin
