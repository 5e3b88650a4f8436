/*
 * Ties the header text of a statistics file to its role, and runs the step's statistics through an
 * array whose index is the role. A step opens the rows with NewRows, adds cells for the roles that
 * RolesBookedPerCell lists, and closes with CompleteRows. Because the loops count through the
 * enum, its order is the order in which rows are completed.
 */
#include "unsatzone/step_statistics.h"

#include <utility>

#include "frame/zonal_statistic.h"

namespace uzstep {

namespace {

// The comparison is exact, so trailing blanks and double blanks in these texts count.
constexpr std::pair<std::string_view, StatisticRole> kRoleTexts[] = {
    {"groundwater level [m below surface] (GWSTAND)", kRoleGroundwaterLevel},
    {"groundwater recharge per zone [mm] (GWN)", kRoleRecharge},
    {"total_infiltration_per_zone_[mm] ", kRoleTotalInfiltration},
    {"macropore_infiltration_per_zone_[mm] ", kRoleMacropores},
    {"Number_of_Substeps_per_Time_Step[-] ", kRoleSubsteps},
    {"rel. soil moisture 0..root depth per zone ", kRoleRootZoneMoisture},
    {"abs. soil moisture 0..profile depth per zone ", kRoleProfileMoisture},
    {"immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ", kRoleGlacierResizing},
    {"root depth [mm per zone] ", kRoleRootDepth},
    {"Infiltration excess [mm per zone]  ", kRoleInfiltrationExcess},
    {"direct discharge [mm per Zone] (QD)", kRoleDirectRunoff},
    {"Interflow [mm per zone]", kRoleInterflow},
    {"base flow [mm per Zone]", kRoleBaseflow},
    {"re-infiltration from rivers [mm per Zone]", kRoleRiverInfiltration},
    {"base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]", kRoleRiverExfiltration},
    {"total runoff [mm per zone] (sum of QB, QI und QD)", kRoleTotalRunoff},
    {"drainage discharge [mm per zone] (QDRAIN)", kRoleDrainage},
    {"ponding water storage content [mm per zone]  ", kRolePonding},
    {"soil thaw depth [m] ", kRoleThawDepth},
};

}  // namespace

// The kRoleNone of an unknown text equals kRoleCount, one past the end of the files array, so a
// caller must test for it before using the result as an index.
StatisticRole StatisticRoleOfText(std::string_view headerText)
{
    for (const auto& [text, role] : kRoleTexts) {
        if (text == headerText) return role;
    }
    return kRoleNone;
}

void StepStatistics::NewRows() const
{
    for (zonalstatistic* file : files) {
        if (file != nullptr) file->NewRow();
    }
}

bool BooksAmount(StatisticRole role) noexcept
{
    // The switch lists the roles without a default, so that a compiler can warn when a new role is
    // not yet sorted into amounts or states.
    switch (role) {
        case kRoleRecharge:
        case kRoleTotalInfiltration:
        case kRoleMacropores:
        case kRoleInfiltrationExcess:
        case kRoleBaseflow:
        case kRoleRiverInfiltration:
        case kRoleRiverExfiltration:
        case kRoleDrainage:
            return true;
        case kRoleGroundwaterLevel:
        case kRoleSubsteps:
        case kRoleRootZoneMoisture:
        case kRoleProfileMoisture:
        case kRoleGlacierResizing:
        case kRoleRootDepth:
        case kRoleDirectRunoff:
        case kRoleInterflow:
        case kRoleTotalRunoff:
        case kRolePonding:
        case kRoleThawDepth:
        case kRoleCount:
            break;
    }
    return false;
}

// Entries of roles from count on keep the value 0, which is itself a valid role
// (kRoleGroundwaterLevel), so a reader has to stop at count.
BookedRoles StepStatistics::RolesBookedPerCell() const
{
    BookedRoles booked;
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        const bool setAtTheEnd = role == kRoleDirectRunoff || role == kRoleInterflow || role == kRoleTotalRunoff;
        if (setAtTheEnd || files[role] == nullptr) continue;
        booked.roles[static_cast<std::size_t>(booked.count++)] = static_cast<StatisticRole>(role);
    }
    return booked;
}

void StepStatistics::CompleteRows(const ModelDate& date) const
{
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        zonalstatistic* file = files[role];
        if (file == nullptr) continue;
        if (role == kRoleThawDepth && !completeThawDepth) continue;
        file->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

}  // namespace uzstep
