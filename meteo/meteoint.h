// meteointerpol: interpolation of one meteorological input onto the model
// grid (module and section: the input's name from "[meteo_names]").
//
// Placeholder until the interpolation subsystem is built: creating one stops
// the start-up with "FATAL: module <input name> is not available in this
// build" (999), since no input can be interpolated yet. A control file with
// "[meteo_data_count]" 0 (or routing-only mode) creates none.
#pragma once

#include <string>

#include "meteo/meteoint_contract.h"

class meteointerpol : public MeteoInterpolatorContract {
public:
    // minToIntEnd [min]; gridIndex: the free grid-table entry for the
    // result grid.
    meteointerpol(const ModelSettings& common, double minToIntEnd, const std::string& inputName, int gridIndex);

    void SetWarnings(int /*warnings*/) override {}
    void SetTimeStepHours(double /*hours*/) override {}
    void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override;
    void Interpolate(const ModelDate& /*date*/) override {}
    void ReadNextTimeStep() override {}
    int EndOfData() override { return 1; }
    void StoreLastDate() override {}
    void FlushStatistics() override {}
    void RewindInput() override {}
    void ComputeElevationRegression(int /*unused*/) override {}
    void WriteResultGrids() override {}
};
