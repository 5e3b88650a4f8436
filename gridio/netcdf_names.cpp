// The names of netCDF grid files and variables (see netcdf_grids.h): text
// work only, compiled into the programs and into the netCDF module alike.
#include "gridio/netcdf_grids.h"

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view AfterDirectory(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string AppendNcExtension(std::string_view name)
{
    std::string result(name);
    // ".nc" counts wherever it stands, so "a.nc4" stays unchanged.
    if (!Contains(name, ".nc")) result += ".nc";
    return result;
}

// "out/q_sim_timeseries.2020.nc" gives "qsim": the directory goes first, so that a dot in a folder
// name cannot cut the base short. Where a mark is absent, find returns npos and substr keeps
// everything.
std::string MakeNcVariableName(std::string_view path)
{
    std::string_view base = AfterDirectory(path);
    base = base.substr(0, base.find('.'));
    base = base.substr(0, base.find("_timeseries"));
    std::string result;
    for (const char ch : base) {
        if (ch != '_' && ch != '-') result += ch;
    }
    return result;
}

// Every dot goes, not just the extension's: "out/a.b.nc" gives "abnc".
std::string StripDirectory(std::string_view path)
{
    std::string result;
    for (const char ch : AfterDirectory(path)) {
        if (ch != '.') result += ch;
    }
    return result;
}

NcFileReference SplitNcReference(std::string_view reference)
{
    const size_t open = reference.find('<');
    // A leading '<' or one never closed is no split: the whole text becomes the first part.
    if (open == std::string_view::npos || open == 0 || reference.find('>', open + 1) == std::string_view::npos) {
        return {std::string(reference), {}};
    }
    // The second part keeps its brackets and whatever follows them: "a.nc<x>" gives "a.nc" and
    // "<x>".
    return {std::string(reference.substr(0, open)), std::string(reference.substr(open))};
}
