// The zonal statistics of the unsaturated zone's time step: which value of
// a cell each statistic receives per sub-interval, with which weight, and
// the order in which the rows are completed at the end of the step.
//
// Per cell and sub-interval (N sub-intervals per step, glacier fraction g,
// w = 1 - g): the unglacierized part adds the cell's values with weight w
// (amounts times N, states as they are); the glacierized part adds 0 with
// weight g to every statistic, except that the glacier-resizing statistic
// adds its value with weight g and the soil thaw depth, which takes weight 1
// and no glacier part. The runoff statistics receive nothing per cell: the
// runoff concentration sets their subbasin entries at the end of the step
// (unsatzone/runoff_concentration.h).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/model_date.h"

class zonalstatistic;

namespace uzstep {

// The statistics of the step, in the order their rows are completed.
enum StatisticRole : std::size_t {
    kRoleGroundwaterLevel,     // "groundwater level [m below surface] (GWSTAND)"
    kRoleRecharge,             // "groundwater recharge per zone [mm] (GWN)"
    kRoleTotalInfiltration,    // "total_infiltration_per_zone_[mm] "
    kRoleMacropores,           // "macropore_infiltration_per_zone_[mm] "
    kRoleSubsteps,             // "Number_of_Substeps_per_Time_Step[-] " (methode 3)
    kRoleRootZoneMoisture,     // "rel. soil moisture 0..root depth per zone "
    kRoleProfileMoisture,      // "abs. soil moisture 0..profile depth per zone "
    kRoleGlacierResizing,      // "immobilised or mobilised soil water by glacier resizing ..."
    kRoleRootDepth,            // "root depth [mm per zone] "
    kRoleInfiltrationExcess,   // "Infiltration excess [mm per zone]  "
    kRoleDirectRunoff,         // "direct discharge [mm per Zone] (QD)"
    kRoleInterflow,            // "Interflow [mm per zone]"
    kRoleBaseflow,             // "base flow [mm per Zone]"
    kRoleRiverInfiltration,    // "re-infiltration from rivers [mm per Zone]" (groundwater model)
    kRoleRiverExfiltration,    // "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]"
    kRoleTotalRunoff,          // "total runoff [mm per zone] (sum of QB, QI und QD)"
    kRoleDrainage,             // "drainage discharge [mm per zone] (QDRAIN)"
    kRolePonding,              // "ponding water storage content [mm per zone]  "
    kRoleThawDepth,            // "soil thaw depth [m] "
    kRoleCount,
    kRoleNone = kRoleCount,
};

// The role of a statistic by the header text it writes; kRoleNone for the
// others (the tracers').
StatisticRole StatisticRoleOfText(std::string_view headerText);

// Whether a role books an amount of the sub-interval, which the statistic
// takes times the sub-intervals of the step, or a state as it is.
bool BooksAmount(StatisticRole role) noexcept;

// The roles of a step that receive cells, in role order.
struct BookedRoles {
    std::array<StatisticRole, kRoleCount> roles{};
    int count = 0;
};

// Adds one cell (subbasin index s) of one role's statistic with glacier
// fraction g and the cell's value as that role books it (amounts times the
// sub-intervals): the unglacierized part when g < 1, then the glacierized
// part when g > 0.
// `file` is the statistic or a ZoneBooking of it.
template <typename Book>
void BookRoleCell(Book& file, StatisticRole role, int row, int column, int s, double value, double g)
{
    // The thaw depth takes weight 1 and has no glacier part; the glacier part
    // of the resizing keeps its value, every other's is 0.
    if (role == kRoleThawDepth) {
        if (g < 1.0) file.AddCell(row, column, s, value, 1.0);
        return;
    }
    if (g < 1.0) file.AddCell(row, column, s, value, 1.0 - g);
    if (g > 0.0) file.AddCell(row, column, s, role == kRoleGlacierResizing ? value : 0.0, g);
}

// The statistics of the step by role; null where a statistic does not exist.
struct StepStatistics {
    std::array<zonalstatistic*, kRoleCount> files{};
    // The thaw-depth row is completed only with a heat-transfer method above 0.
    bool completeThawDepth = false;

    void NewRows() const;
    // The roles with a statistic that receive cells (the runoff's receive
    // their subbasin entries at the end of the step).
    BookedRoles RolesBookedPerCell() const;
    // Completes the rows with the step's date, year first, in role order.
    void CompleteRows(const ModelDate& date) const;
};

}  // namespace uzstep
