// The river exchange of the soil-water model: the riverflow_table (one
// RiverExchangeRecord per subbasin of zonegrid_soilmodel, record 0 for none)
// through which re-infiltration is balanced against routed discharge, the
// river grids it needs, and the two passes over the records per step.
//
// The table and the grids exist only with the module on and the groundwater
// model on (the application sets the flag before InitTracers). With a
// non-zero surface water interaction parameter "river_depth",
// "river_width", river_links and "kolmation" are required (33), and every
// positive river link of the domain must be a subbasin code (199), so that
// no step can meet a link without a record.
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kRiverDepthName = "river_depth";
constexpr const char* kRiverWidthName = "river_width";
constexpr const char* kKolmationName = "kolmation";
constexpr const char* kRiverInfiltrationName = "river_infiltration";
constexpr const char* kRiverExfiltrationName = "river_exfiltration";

// The link as the message shows it: its whole part.
std::string LinkText(double link)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(link));
    return text;
}

}  // namespace

void unsatzonmodellklasse::InitRiverExchange()
{
    if (groundwaterFlag == 0) return;
    if (parameters.surfaceWaterInteraction != 0) {
        riverDepth = (*gridTable)[RequireGrid(kRiverDepthName)].data;
        riverWidth = (*gridTable)[RequireGrid(kRiverWidthName)].data;
        riverLinkGrid = (*gridTable)[RequireGrid(gridname::kRiverLinks)].data;
        kolmationGrid = (*gridTable)[RequireGrid(kKolmationName)].data;
        CheckRiverLinks();
    }
    CreateStatistic(parameters.statistics[kStatRiverInfiltration], "re-infiltration from rivers [mm per Zone]", 7);
    CreateStatistic(parameters.statistics[kStatRiverExfiltration],
                    "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]", 7);
    const NamedOutput& in = parameters.grids[kGridRiverInfiltration];
    const NamedOutput& out = parameters.grids[kGridRiverExfiltration];
    riverInfiltration = RegisterNewGrid(in.name, kRiverInfiltrationName, in.code, 0.0, nodata);
    riverExfiltration = RegisterNewGrid(out.name, kRiverExfiltrationName, out.code, 0.0, nodata);
    riverflowTable.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, RiverExchangeRecord{});
}

void unsatzonmodellklasse::CheckRiverLinks() const
{
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!IsDomainCell(row, column)) continue;
            const double link = riverLinkGrid[row][column];
            if (!(link > 0.0) || link == nodata) continue;
            if (unsatkernels::RiverLinkRecord(link, ranking.codeToIndex.data(), ranking.highestCode) > 0) continue;
            const std::string code = LinkText(link);
            fatal(log, err::kInvalidRiverLink,
                  "\n\n -------- error! ---------------------------------------------\n\nThere is a river link \"",
                  code,
                  "\" from the river link grid\nwhich is not valid for the current routing structure -> there is no "
                  "routing \ndescription for a river with code ",
                  code, "\n", "Please check your River link grid if there are cells defined as routing link ", code,
                  " and replace those values by nodata (-9999).\n",
                  "-------------------------------------------------------------\n\n");
        }
    }
}

RiverExchangeRecord* unsatzonmodellklasse::GetRiverExchangeRecords()
{
    if (!IsActive() || riverflowTable.empty()) return nullptr;
    return riverflowTable.data();
}

void unsatzonmodellklasse::AccumulateRiverExchangeRecords()
{
    unsatkernels::AccumulateRiverExchangeRecords(GetRiverExchangeRecords(), riverflowTable.size(), subSteps);
}

void unsatzonmodellklasse::RollRiverExchangeRecords()
{
    unsatkernels::RollRiverExchangeRecords(GetRiverExchangeRecords(), riverflowTable.size());
}

unsatkernels::RiverCellExchange unsatzonmodellklasse::RiverExchangeOf(int row, int column)
{
    unsatkernels::RiverCellExchange river;
    if (riverflowTable.empty()) return river;
    river.interaction = parameters.surfaceWaterInteraction;
    river.cellSize = cellsize;
    river.subIntervals = subSteps;
    river.tracers = tracerCount;
    river.table = riverflowTable.data();
    if (riverLinkGrid == nullptr) return river;
    river.depth = riverDepth[row][column];
    river.width = riverWidth[row][column];
    river.kolmation = kolmationGrid[row][column];
    const double link = riverLinkGrid[row][column];
    river.link = link == nodata ? 0.0 : link;
    river.record = unsatkernels::RiverLinkRecord(river.link, ranking.codeToIndex.data(), ranking.highestCode);
    return river;
}

void unsatzonmodellklasse::BindRiverExchange(unsatkernels::ColumnGridBinding& b)
{
    if (riverflowTable.empty()) return;
    b.riverTable = riverflowTable.data();
    b.interaction = parameters.surfaceWaterInteraction;
    b.riverDepth = riverDepth;
    b.riverWidth = riverWidth;
    b.riverLinks = riverLinkGrid;
    b.kolmation = kolmationGrid;
    b.riverInfiltration = riverInfiltration;
    b.riverExfiltration = riverExfiltration;
}

void unsatzonmodellklasse::FreeRiverExchange()
{
    riverflowTable.clear();
    riverflowTable.shrink_to_fit();
}
