#include "unsatzone/step_statistics.h"

#include <utility>

#include "frame/zonal_statistic.h"

namespace uzstep {

namespace {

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

void StepStatistics::BookCell(int row, int column, int s, const CellStatisticValues& v, double g, int N) const
{
    const auto add = [&](StatisticRole role, double value, double weight) {
        if (zonalstatistic* file = files[role]; file != nullptr) file->AddCell(row, column, s, value, weight);
    };
    if (g < 1.0) {
        const double w = 1.0 - g;
        add(kRoleGroundwaterLevel, v.groundwaterDistance, w);
        add(kRoleRecharge, v.recharge * N, w);
        add(kRoleRootZoneMoisture, v.rootZoneMoisture, w);
        add(kRoleProfileMoisture, v.profileMoisture, w);
        add(kRoleGlacierResizing, v.glacierResizing, w);
        add(kRoleRootDepth, v.rootDepth, w);
        add(kRoleInfiltrationExcess, v.infiltrationExcess * N, w);
        add(kRoleMacropores, v.macropores * N, w);
        add(kRoleTotalInfiltration, v.totalInfiltration * N, w);
        add(kRoleSubsteps, v.substeps, w);
        add(kRoleBaseflow, v.baseflow * N, w);
        add(kRoleRiverInfiltration, v.riverInfiltration * N, w);
        add(kRoleRiverExfiltration, v.riverExfiltration * N, w);
        add(kRolePonding, v.ponding, w);
        add(kRoleDrainage, v.drainage * N, w);
        add(kRoleThawDepth, v.thawDepth, 1.0);
    }
    if (g > 0.0) {
        for (std::size_t role = 0; role < kRoleCount; ++role) {
            switch (static_cast<StatisticRole>(role)) {
                case kRoleThawDepth:
                case kRoleDirectRunoff:
                case kRoleInterflow:
                case kRoleTotalRunoff:
                case kRoleNone:
                    break;
                case kRoleGlacierResizing:
                    add(kRoleGlacierResizing, v.glacierResizing, g);
                    break;
                case kRoleGroundwaterLevel:
                case kRoleRecharge:
                case kRoleTotalInfiltration:
                case kRoleMacropores:
                case kRoleSubsteps:
                case kRoleRootZoneMoisture:
                case kRoleProfileMoisture:
                case kRoleRootDepth:
                case kRoleInfiltrationExcess:
                case kRoleBaseflow:
                case kRoleRiverInfiltration:
                case kRoleRiverExfiltration:
                case kRoleDrainage:
                case kRolePonding:
                    add(static_cast<StatisticRole>(role), 0.0, g);
                    break;
            }
        }
    }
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
