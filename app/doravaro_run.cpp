// The time-step loop of ModellApplication: run, its phases, the Ctrl-C menu
// and actions, and the temperature pre-spin-up. The order of the phases and
// of the calls inside each is the order in which water and information move
// through one step; see app/doravaro.h for the list.
#include <cstdlib>
#include <iostream>
#include <new>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "frame/error_codes.h"
#include "app/menu_input.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel_team.h"
#include "frame/signals.h"

namespace {

constexpr const char* kCtrlCMenu =
    "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all grids and "
    "buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on\n\nchoose one of the above "
    "options: ";

// CtrlCState values.
constexpr int kCtrlCPressed = 1;
constexpr int kCancelWithNextInterval = 1;
constexpr int kCancelNow = 2;
constexpr int kFlushAndGoOn = 3;
constexpr int kStopAfterThisStep = 99;

// [min] Land-use update interval when evapotranspiration is off: a day.
constexpr int kDailyUpdateInterval = 1440;

constexpr const char* kPreSpinUpInput = inputname::kTemperature;

}  // namespace

ModelDate ModellApplication::DateOf(MeteoInterpolatorContract& interpolator)
{
    ModelDate date;
    interpolator.GetActualDate(date.minute, date.hour, date.day, date.month, date.year);
    return date;
}

int ModellApplication::run()
{
    if (settings == nullptr) return CtrlCState;
    try {
        if (!routingOnly && spinUpSwitch > 0) {
            if (preRunSwitch > 0) PreSpinUpTemperature();
            if (repetitions <= 0) {
                endOfRun = 1;
                return CtrlCState;
            }
        }
        int runNumber = 1;
        // What every part holds before the first step moves any water.
        if (basinWaterAccount.IsActive()) basinWaterAccount.Start(startDate);
        if (basinTracerMass.IsActive()) basinTracerMass.Start();
        // One thread team for the time loop: this thread runs the steps'
        // phases and what comes between steps, the others take the rows of
        // their cell loops and sleep in between. A team of its own per step
        // cost each step the wake-up of every thread and a barrier at its
        // end, with all threads idle meanwhile.
        RunStepTeam([&] {
            while (endOfRun == 0) {
                ShowCtrlCMenu();
                TakeStepDate();
                SynchronizeBeforeStep();
                TakeCtrlCAction(MenuScope::Run);
                EndOutputsWhereInputsEnd(runNumber);
                RunMeteorology();
                UpdateLandUse();
                AssimilateData();
                WriteInputGrids();
                RunVerticalProcesses();
                RunSubSteps();
                FinishStep();
                RouteChannels();
                WriteGridOutput();
                TestEndOfData();
                PublishAfterStep();
                RepeatForSpinUp(runNumber);
            }
        });
        return CtrlCState;
    } catch (const ModelError&) {
        *log << "FATAL: Exception in Modellapplication::run() caught!" << kEndEntry;
        throw;
    } catch (const std::bad_alloc&) {
        *log << "FATAL: Exception in Modellapplication::run() caught!" << kEndEntry;
        throw ModelError{err::kMemoryExhausted};
    }
}

// ------------------------------------------------------------------ Ctrl-C

void ModellApplication::ShowCtrlCMenu()
{
    // Only a fresh Ctrl-C asks; whatever else is pending (99 of the step
    // before included) is dropped.
    TakeCtrlCPressed();
    if (CtrlCState.exchange(0) != kCtrlCPressed) return;
    *log << kCtrlCMenu << kEndEntry;
    CtrlCState = MenuInput(*menuInput);
    // The handler left SIGINT ignored; every answer takes the next Ctrl-C.
    InstallCtrlCHandler();
}

void ModellApplication::TakeCtrlCAction(MenuScope scope)
{
    const int action = CtrlCState;
    if (action <= 0) return;
    switch (action) {
        case kCancelWithNextInterval: CancelWithNextInterval(scope); return;
        case kCancelNow: CancelNow();
        case kFlushAndGoOn: FlushAndGoOn(scope); return;
        default:
            CtrlCState = 0;
            InstallCtrlCHandler();
            return;
    }
}

// The inputs end with the data set of this step, and every module takes its
// date as its end date, so the module outputs of the end of the run come at
// this step.
void ModellApplication::CancelWithNextInterval(MenuScope scope)
{
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->StoreLastDate();
    if (meteoCount > 0) currentDate = DateOf(*interpolators[1]);
    WalkLifecycle(LifecycleOrder(LifecycleStep::EndDate, scope), LifecycleStep::EndDate, currentDate);
    CtrlCState = kStopAfterThisStep;
    InstallCtrlCHandler();
}

// Meteorology that ends before the end date: the step of the last data set
// becomes the end date of every module, as "cancel with next interval"
// makes it, so that the outputs of the end of the run (write code 3, the end
// copies, the minimum and maximum grids, the state file) describe it. The
// inputs end their outputs there too but read their data on to the end
// date: each still reports its early end when it reads past its data. A spin-up pass that is repeated ends nothing.
void ModellApplication::EndOutputsWhereInputsEnd(int runNumber)
{
    if (routingOnly || meteoCount == 0 || earlyEndSet || CtrlCState == kStopAfterThisStep) return;
    if (spinUpSwitch == 1 && runNumber < repetitions) return;
    if (currentDate.Key() >= endDate.Key()) return;
    for (int i = 1; i <= meteoCount; ++i) {
        if (!interpolators[static_cast<size_t>(i)]->EndsAfterThisStep()) return;
    }
    earlyEndSet = true;
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->EndOutputsAtThisStep();
    WalkLifecycle(LifecycleOrder(LifecycleStep::EndDate, MenuScope::Run), LifecycleStep::EndDate, currentDate);
}

// Ends the process here: no unwinding, no destructor, no buffer written;
// only the log is closed, so that it stays a complete document.
void ModellApplication::CancelNow()
{
    *log << "WARNING: program manually killed by pressing Ctrl-C and selecting 2!" << kEndEntry;
    log->Close();
    std::_Exit(err::kCancelledByUser);
}

// In the order of its list (app/doravaro_end.cpp), not the end of the run's.
void ModellApplication::FlushAndGoOn(MenuScope scope)
{
    WalkLifecycle(LifecycleOrder(LifecycleStep::FlushAndGoOn, scope), LifecycleStep::FlushAndGoOn);
    basinTracerMass.Flush(log);
    basinWaterAccount.Flush(log);
    CtrlCState = 0;
    InstallCtrlCHandler();
}

// ------------------------------------------------------------------ phases

void ModellApplication::TakeStepDate()
{
    if (routingOnly) {
        ModelDate& d = currentDate;
        routing->GetRoutingOnlyDate(d.minute, d.hour, d.day, d.month, d.year);
    } else if (meteoCount > 0) {
        currentDate = DateOf(*interpolators[1]);
    } else {
        currentDate = ModelDate{};
    }
}

void ModellApplication::RunMeteorology()
{
    const ModelDate& date = currentDate;
    for (int i = 1; i <= meteoCount; ++i) {
        auto& interpolator = *interpolators[static_cast<size_t>(i)];
        if (interpolator.NeedsElevationRegression()) interpolator.ComputeElevationRegression(0);
    }
    const bool superpositionOn = regionalSuperposition->GetModuleSwitch() != 0;
    if (!superpositionOn) precipitationCorrection->CorrectStationValues();
    InterpolateInputs(interpolators, meteoCount, date);
    regionalSuperposition->DoTimeStep(date);
    if (superpositionOn || precipitationCorrection->IsGridMode()) precipitationCorrection->CorrectGrid();
}

void ModellApplication::UpdateLandUse()
{
    if (routingOnly) return;
    const int interval =
        evapotranspiration->GetModuleSwitch() != 0 ? evapotranspiration->GetTimeStep() : kDailyUpdateInterval;
    settings->ReadPeriodicGrids(currentDate, interval);
    settings->UpdateLanduseParameterGrids(currentDate, interval);
}

void ModellApplication::AssimilateData() { dataAssimilation->DoTimeStep(currentDate); }

void ModellApplication::WriteInputGrids()
{
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->WriteResultGrids();
    regionalSuperposition->WriteResults();
}

void ModellApplication::RunVerticalProcesses()
{
    const ModelDate& date = currentDate;
    radiationCorrection->DoTimeStep(date);
    evapotranspiration->ComputePotentialEtp(date);
    irrigation->DoTimeStep(date);
    routing->TakeIrrigationFromLakes(date);
    // From method 11 on interception splits rain and snow itself and hands
    // its throughfall to snow; otherwise snow comes first.
    if (interceptionFirst) {
        interception->DoTimeStep(date);
        snow->RunTimeStep(date);
    } else {
        snow->RunTimeStep(date);
        interception->DoTimeStep(date);
    }
    evapotranspiration->ComputeSnowEvaporation(date);
    snow->TakeSnowEvaporation(date);
    siltingUp->RunTimeStep(date);
}

void ModellApplication::RunSubSteps()
{
    const ModelDate& date = currentDate;
    unsaturatedZone->StartTimeStep(date, 0);
    surfaceRouting->ProcessFlowTimeZones(date, 0);
    evapotranspiration->BeginRealEtStep(date, 0);
    groundwater->StartTimeStep(date, 0);
    const int n = unsaturatedZone->GetSubSteps();
    for (int j = 1; j <= n; ++j) {
        unsaturatedZone->RunSubInterval(date, j);
        surfaceRouting->RouteSurfaceFlow(date, j);
        evapotranspiration->SubstepHook(date, j);
        groundwater->RunTimeStep(date, j);
        specialOutput->WriteTimeStep(date, 1, j);
    }
}

void ModellApplication::FinishStep()
{
    const ModelDate& date = currentDate;
    snow->FinishTimeStep(date);
    unsaturatedZone->CalcDrainablePoreVolume();
    unsaturatedZone->FinishTimeStep(date, 0);
    surfaceRouting->RouteSubbasinStorages(date, 0);
    evapotranspiration->EndRealEtStep(date, 0);
    groundwater->WriteGrids(date, 0);
}

void ModellApplication::RouteChannels()
{
    const ModelDate& date = currentDate;
    const std::vector<SubInterval> intervals =
        BuildSubIntervalList(soilTimeStep, routingTimeStep, static_cast<int>(minToIntEnd),
                             static_cast<int>(minutesToInvEndRouting), date);
    const int count = static_cast<int>(intervals.size());
    for (int k = 0; k < count; ++k) {
        const SubInterval& interval = intervals[static_cast<size_t>(k)];
        routing->RunTimeStep(interval.minute, interval.hour, interval.day, interval.month, interval.year, k, count);
    }
    if (!routingOnly) routing->RecordRoutedRunoff(date);
    if (basinTracerMass.IsActive()) basinTracerMass.Book(date);
    if (basinWaterAccount.IsActive()) basinWaterAccount.Book(date);
}

void ModellApplication::WriteGridOutput()
{
    const ModelDate& date = currentDate;
    if (!routingOnly) {
        settings->WriteStandardGrids(date);
        settings->WriteVariableGrids(date);
        settings->ResetGridStatistics();
        settings->AddGridStatistics();
        settings->WriteGridStatistics(date);
    }
    specialOutput->WriteTimeStep(date, 0, 0);
}

void ModellApplication::TestEndOfData()
{
    if (routingOnly) {
        endOfRun = routing->RoutingOnlyEndReached() ? 1 : 0;
        routing->ReadRoutingOnlyRow();
    } else if (meteoCount == 0) {
        endOfRun = 1;
    } else {
        for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->ReadNextTimeStep();
        bool allEnded = true;
        for (int i = 1; i <= meteoCount; ++i) {
            if (interpolators[static_cast<size_t>(i)]->EndOfData() == 0) allEnded = false;
        }
        endOfRun = allEnded ? 1 : 0;
    }
    // "Cancel with next interval" ends the run here also where the end of
    // the data does not follow the interpolators (routing only).
    if (CtrlCState == kStopAfterThisStep) endOfRun = 1;
}

void ModellApplication::RepeatForSpinUp(int& runNumber)
{
    if (spinUpSwitch != 1 || endOfRun == 0 || routingOnly || runNumber >= repetitions) return;
    // A run cancelled with the next interval is not repeated.
    if (CtrlCState == kStopAfterThisStep) return;
    *log << "INFO: SpinUp reached end of defined time range for run #" << runNumber
         << ", resetting inputs and starting again now (repetition " << runNumber + 1 << " of " << repetitions << ")"
         << kEndEntry;
    ++runNumber;
    endOfRun = 0;
    for (int i = 1; i <= meteoCount; ++i) {
        interpolators[static_cast<size_t>(i)]->RewindInput();
        interpolators[static_cast<size_t>(i)]->ReadNextTimeStep();
    }
}

// ------------------------------------------------------------ pre-spin-up

void ModellApplication::PreSpinUpTemperature()
{
    if (meteoCount < 1 || meteoNames[1] != kPreSpinUpInput) {
        fatal(*log, err::kPreSpinUpTemperature,
              "temperature interpolation not found. This is required for pre-SpinUp! (no regions should be used for "
              "pre-SpinUp)");
    }
    MeteoInterpolatorContract& temperature = *interpolators[1];
    while (endOfRun == 0) {
        ShowCtrlCMenu();
        TakeCtrlCAction(MenuScope::PreSpinUp);
        currentDate = DateOf(temperature);
        const ModelDate& date = currentDate;
        if (temperature.NeedsElevationRegression()) temperature.ComputeElevationRegression(0);
        // A note for every step that ends at midnight.
        if ((static_cast<double>(date.minute) + minToIntEnd) / 60.0 + static_cast<double>(date.hour) == 24.0) {
            *log << "temperature pre-SpinUp " << date.day << "." << date.month << "." << date.year << " " << date.hour
                 << ":" << date.minute << " h " << kEndEntry;
        }
        temperature.Interpolate(date);
        temperature.WriteResultGrids();
        unsaturatedZone->PreSpinUpStep(date);
        temperature.ReadNextTimeStep();
        if (temperature.EndOfData() != 0) endOfRun = 1;
    }
    *log << "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set now."
         << kEndEntry;
    unsaturatedZone->FinishPreSpinUp();
    endOfRun = 0;
    temperature.RewindInput();
    temperature.ReadNextTimeStep();
}
