// make_example_basin: the complete valley with irrigation (--irrigation).
//
// Irrigation switched on (at the valley's step, hourly or daily) with its two statistics files of every
// step (out/irrig_gw.stat from groundwater, out/irrig_sw.stat from surface
// water), an "[irrigation_table]" of four rows and the standard grid
// irrigation_codes (irrigation.asc): code = column mod 5 on the domain, so
// that a fifth of the cells (code 0) is not irrigated. The rows, all from
// surface water (origin 2), or from groundwater (origin 1) with --origin 1:
//   1  method 1, calendar events on the valley's first two days, 24 mm/d;
//   2  method 2, a schedule rule of 12 mm twice, a day apart;
//   3  method 3, demand below the content at 0.5 m of suction, up to the
//      content at 0.05 m: the valley's soil is dry by these thresholds;
//   4  method 4, demand while ETR/ETP lies below 1.01 (always), up to the
//      content at the land use's suction of reduced transpiration, which
//      --irrigation lowers from 2 m to 0.5 m (HReduDry of both land uses).
// The soil-water model writes the applied amounts of every step
// (irrig.grd, write code 2: dated binary grids in out/).
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

void MakeIrrigation(std::vector<Section>& sections, int origin)
{
    const std::string from = std::to_string(origin);
    SwitchOn(sections, modulename::kIrrigation,
             {"irrig_gw.stat 2001 irrigation from groundwater, statistics of every step",
              "irrig_sw.stat 2001 irrigation from surface water, statistics of every step"});
    sections.push_back({"irrigation_table",
                        {"4       number of rows", "1 calendar 1 " + from + " 1.5 0.3", "2", "5 1 24", "5 2 24",
                         "2 schedule 2 " + from + " 1.5 0.3 starting from 05 01 with 12 mm 2 times every 1 days",
                         "3 suction 3 " + from + " 0.5 0.05", "4 ratio 4 " + from + " 1.01"}});
    Section* grids = FindSection(sections, "standard_grids");
    grids->lines.push_back(std::string("irrigation.asc ") + gridname::kIrrigationCodes + " 0");
    grids->lines[0] = std::to_string(grids->lines.size() - 1) + "       number of standard grids";
    // Transpiration falls short below 0.5 m of suction: the valley's soil is
    // dry for method 4 as for method 3.
    for (Section& s : sections) {
        if (s.name != "landuse_table") continue;
        for (std::string& line : s.lines) {
            const size_t at = line.find("HReduDry = 2;");
            if (at != std::string::npos) line.replace(at, 13, "HReduDry = 0.5;");
        }
    }
    Section* soil = FindSection(sections, modulename::kUnsaturatedZone);
    for (size_t i = 0; i + 1 < soil->lines.size(); ++i) {
        if (soil->lines[i].rfind("irrig.grd ", 0) == 0) soil->lines[i + 1] = "2       write code: every step, dated";
    }
}

bool WriteIrrigationGrid(const std::filesystem::path& folder, const ValleyShape& shape)
{
    return Write(folder / "irrigation.asc", shape.Grid([&](int row, int column) {
               return shape.Contains(row, column) ? static_cast<double>(column % 5) : kNodata;
           }));
}

}  // namespace examplebasin
