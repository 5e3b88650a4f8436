// What the soil-water model's step keeps besides the components: the grids
// the booking of every sub-interval reads (looked up by name at the first
// booking; null when absent) and the statistics files of the model, each
// with the zone records it sums into.
#pragma once

#include <memory>
#include <vector>

#include "frame/model_settings.h"
#include "frame/zonal_statistic.h"

struct StepGridBindings {
    bool bound = false;
    double** recharge = nullptr;
    double** profileMoisture = nullptr;     // SB_2_grid
    double** rootDepth = nullptr;           // ROOTgrid
    double** infiltrationExcess = nullptr;
    double** macropores = nullptr;
    double** totalInfiltration = nullptr;
    double** substeps = nullptr;
    double** riverExfiltration = nullptr;
    double** riverInfiltration = nullptr;
    double** drainage = nullptr;
    double** thawDepth = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** irrigationAmounts = nullptr;
    double** glacierFraction = nullptr;     // GlacierizedCells
    double** glacierFractionOld = nullptr;
};

// A statistics file of the model with its zone accumulator records.
struct SoilStatistic {
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> file;
};
