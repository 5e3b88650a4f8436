// infiltrationsmodellklasse: infiltration ahead of the soil model of
// orvanvco64 (module infiltration_model); its base bodenmodellklasse reads
// "[soil_model]" and builds the soil model first.
//
// Every step (switch 1) each soil cell's water input WI is split by
// topmodel::InfiltrationCellStep (topmodel/bodenmod_kernels.h): what
// infiltrates and the macropore share P stay in the water input, the
// infiltration excess goes to the grid "infiltration_excess", which the soil
// step adds to the cell's direct runoff. "infiltration_saturation" marks the
// cells whose wetting front reached saturation; it carries over to the next
// step; the state section keeps it ("SATM" lines). A glacier cell (ice_firn
// above 0) or lake cell gets 0 and 0 and keeps its water input. Then,
// always, the soil step runs. Water account: the soil cells' water input is
// booked here (entered or received, see topmodel/bodenmod.h), not by the
// soil step; the excess stays within the part "soil".
//
// Control file, "[infiltration_model]" (required, 17, also with the switch
// 0), one value per line: switch (0 off, 1 on, any other: set up, never
// run), time interval [min] (switched on, it replaces the soil model's
// interval from the start: the step, the table's conversions, the zones and
// the state section see it; above 0, else 63), the excess grid's file name
// and write code, "<statistics file> <code>", the saturation grid's file
// name and write code, P [-] (0 to 1, else 17). Switch 0 reads nothing more.
// Every soil of a soil cell needs a suction of 0 or more (29).
// Needs the fillable-porosity grid of the settings (gridname::kFillablePorosity,
// 33), which it writes every step.
//
// Errors: 47 infiltration on while the soil model is off, 17 a value, 63 the
// interval, 29 a suction, 33 a grid, 12 no free grid entry, 28 and 11 the
// control file, 64 and 71 the state section.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "topmodel/bodenmod.h"

class infiltrationsmodellklasse : public bodenmodellklasse {
public:
    infiltrationsmodellklasse(const ModelSettings& common, const std::string& moduleName);
    ~infiltrationsmodellklasse() override;

    void RunTimeStep(const ModelDate& date) override;
    void FlushStatistics() override;
    void DeleteModule() override;

    int InfiltrationSwitch() const { return infiltrationSwitch; }
    double MacroporeShare() const { return macroporeShare; }

private:
    void InfiltrationStep(const ModelDate& date);
    void ReleaseOwn();
    void CheckSuctions() const;
    void ReadSaturation();
    void WriteMoreCellLines(std::FILE* file) override;

    std::string name;
    int infiltrationSwitch = 0;
    double macroporeShare = 0.0;  // P [-]
    std::string excessFile;
    int excessCode = 0;
    std::string saturationFile;
    int saturationCode = 0;
    std::string statisticsFile;
    int statisticsCode = 0;
    std::vector<ZoneRecord> statisticsRecords;
    std::unique_ptr<zonalstatistic> statistic;
    double** excess = nullptr;
    double** saturation = nullptr;
    int excessIndex = 0;
    int saturationIndex = 0;
    double** fillablePorosity = nullptr;
};
