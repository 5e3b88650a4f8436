// The time-step loop of orvanvco64 and its Ctrl-C menu.
#include <new>

#include "app/doravaro.h"
#include "app/menu_input.h"
#include "app/modappli.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel_team.h"
#include "frame/signals.h"
#include "topmodel/bodenmod.h"

namespace topmodel {

namespace {

// The digits offered here must match the option constants below, because the typed number is
// compared with them directly.
constexpr const char* kCtrlCMenu =
    "SKIP: \nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all grids and "
    "buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on with simulation\n\nchoose one of "
    "the above options: ";

// Has the same value as kCancelWithNextInterval, and both are held in CtrlCState. ShowCtrlCMenu
// keeps them apart by resetting the state to 0 before it stores the answer.
constexpr int kCtrlCPressed = 1;
constexpr int kCancelWithNextInterval = 1;
constexpr int kCancelNow = 2;
constexpr int kFlushAndGoOn = 3;
// Lies outside the menu's range 0 to 3, so it cannot be mistaken for a key press or an answer.
// TestEndOfData ends the loop on it.
constexpr int kStopAfterThisStep = 99;

// Land use follows evapotranspiration's step, daily without it [min].
constexpr int kDailyUpdateInterval = 1440;

ModelDate DateOf(MeteoInterpolatorContract& interpolator)
{
    ModelDate date;
    interpolator.GetActualDate(date.minute, date.hour, date.day, date.month, date.year);
    return date;
}

}  // namespace

// Returns CtrlCState, for example 99 after "cancel with next interval". Without a settings object
// no step is made. A ModelError or a failed allocation is logged and rethrown for the caller to
// handle.
int ModellApplication::run()
{
    if (settings == nullptr) return CtrlCState;
    try {
        // What every part holds before the first step moves any water.
        if (basinWaterAccount.IsActive()) basinWaterAccount.Start(modelSettings.startDate);
        // One thread team for the time loop (as in orvanvzo64).
        RunStepTeam([this] {
            while (endOfRun == 0) {
                // Asked before the step begins, so a cancel or flush falls between two complete
                // steps.
                ShowCtrlCMenu();
                TakeStepDate();
                // Needs the date just taken, and must come before the modules write this step's
                // output.
                EndOutputsWhereInputsEnd();
                RunMeteorology();
                UpdateLandUse();
                dataAssimilation->DoTimeStep(currentDate);
                WriteInputGrids();
                RunVerticalProcesses();
                if (observer != nullptr) observer->AfterSnowAndInterception(ObservedSoil(), currentDate);
                soil->RunTimeStep(currentDate);
                if (observer != nullptr) observer->AfterSoilModel(ObservedSoil(), currentDate);
                evapotranspiration->ComputeRealEtr(currentDate);
                if (observer != nullptr) observer->AfterRealEtr(ObservedSoil(), currentDate);
                RouteChannels();
                WriteGridOutput();
                // Stays last: it makes the interpolators read their next data set, while
                // everything above works on the current one.
                TestEndOfData();
            }
        });
        return CtrlCState;
    } catch (const ModelError&) {
        *log << "FATAL: Exception in Modellapplication::run() caught!" << kEndEntry;
        throw;
    } catch (const std::bad_alloc&) {
        *log << "FATAL: Exception in Modellapplication::run() caught!" << kEndEntry;
        throw;
    }
}

// Gives null when the soil model is absent or not a bodenmodellklasse, so an observer has to be
// ready for a null pointer.
const bodenmodellklasse* ModellApplication::ObservedSoil() const
{
    return dynamic_cast<const bodenmodellklasse*>(soil.get());
}

void ModellApplication::ShowCtrlCMenu()
{
    TakeCtrlCPressed();
    int expected = kCtrlCPressed;
    // Goes on only if the state is exactly 1, and sets it to 0 in the same atomic operation. Any
    // other value, such as 99 from an earlier cancel, is left as it is and no menu appears.
    if (!CtrlCState.compare_exchange_strong(expected, 0)) return;
    *log << kCtrlCMenu << kEndEntry;
    const long answer = MenuNumber(*menuInput);
    // An answer outside 0 to 3 counts as "continue": both -1 and 7 become 0.
    CtrlCState = answer < 0 || answer > 3 ? 0 : static_cast<int>(answer);
    switch (CtrlCState.load()) {
        case kCancelWithNextInterval: CancelWithNextInterval(); break;
        // Needs no break, because CancelNow always leaves by an exception.
        case kCancelNow: CancelNow();
        case kFlushAndGoOn: FlushAndGoOn(); break;
        default: break;
    }
    InstallCtrlCHandler();
}

// Makes the coming step the last one: the modules get its date as their end date, the step still
// runs in full, and TestEndOfData then stops the loop.
void ModellApplication::CancelWithNextInterval()
{
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->StoreLastDate();
    ModelDate d;
    // Asks the interpolator itself, since the menu runs before TakeStepDate and currentDate still
    // holds the previous step.
    if (meteoCount > 0) d = DateOf(*interpolators[1]);
    WalkLifecycle(LifecycleOrder(LifecycleStep::EndDate), LifecycleStep::EndDate, d);
    CtrlCState = kStopAfterThisStep;
}

// Meteorology that ends before the end date: the step of the last data set
// becomes the end date of every module, as "cancel with next interval"
// makes it, so that the outputs of the end of the run describe it. The
// inputs end their outputs there too but still report their early end.
void ModellApplication::EndOutputsWhereInputsEnd()
{
    // Nothing to do without inputs, after the end date has been moved once, or when a cancel has
    // already set it.
    if (meteoCount == 0 || earlyEndSet || CtrlCState == kStopAfterThisStep) return;
    if (currentDate.Key() >= modelSettings.endDate.Key()) return;
    for (int i = 1; i <= meteoCount; ++i) {
        // One interpolator with further data is enough to keep the planned end date.
        if (!interpolators[static_cast<size_t>(i)]->EndsAfterThisStep()) return;
    }
    earlyEndSet = true;
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->EndOutputsAtThisStep();
    WalkLifecycle(LifecycleOrder(LifecycleStep::EndDate), LifecycleStep::EndDate, currentDate);
}

// Nothing is flushed here; the exception ends the time loop and run() logs it before passing it
// on.
void ModellApplication::CancelNow()
{
    *log << "WARNING: program manually killed by pressing Ctrl-C and selecting 2!" << kEndEntry;
    throw ModelError{err::kCancelledByUser};
}

void ModellApplication::FlushAndGoOn()
{
    WalkLifecycle(LifecycleOrder(LifecycleStep::FlushAndGoOn), LifecycleStep::FlushAndGoOn);
    basinWaterAccount.Flush(log);
    // Back to 0, so the loop goes on and the next step does not open the menu again.
    CtrlCState = 0;
}

// The first interpolator sets the date for all modules. Without inputs the step carries a default
// ModelDate.
void ModellApplication::TakeStepDate()
{
    currentDate = meteoCount > 0 ? DateOf(*interpolators[1]) : ModelDate{};
}

void ModellApplication::RunMeteorology()
{
    const ModelDate& date = currentDate;
    for (int i = 1; i <= meteoCount; ++i) {
        auto& interpolator = *interpolators[static_cast<size_t>(i)];
        if (interpolator.NeedsElevationRegression()) interpolator.ComputeElevationRegression(0);
    }
    const bool superpositionOn = regionalSuperposition->GetModuleSwitch() != 0;
    // Superposition decides where precipitation is corrected. Switched on, only the grid is
    // corrected, after superposition. Switched off, the station values are corrected before
    // interpolation, and in grid mode the grid is corrected as well.
    if (!superpositionOn) precipitationCorrection->CorrectStationValues();
    InterpolateInputs(interpolators, meteoCount, date);
    regionalSuperposition->DoTimeStep(date);
    if (superpositionOn || precipitationCorrection->IsGridMode()) precipitationCorrection->CorrectGrid();
}

void ModellApplication::UpdateLandUse()
{
    // With evapotranspiration on a 60-minute step the interval is 60; switched off, it is 1440.
    const int interval =
        evapotranspiration->GetModuleSwitch() != 0 ? evapotranspiration->GetTimeStep() : kDailyUpdateInterval;
    settings->ReadPeriodicGrids(currentDate, interval);
    // The soil model runs later in the loop, so these grids hold the state left by the previous
    // step.
    const SoilStateGrids grids = soil->GetSoilStateGrids();
    settings->UpdateLanduseParameterGridsWithSoilState(currentDate, interval, grids.soilStorageOld,
                                                       grids.saturatedSoilPartition, grids.inactiveFieldCapacity,
                                                       grids.inactiveSoilMoisture, grids.rootZoneFill);
}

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
    evapotranspiration->ComputeSnowEvaporation(date);
    // The switch only swaps the two modules; FinishTimeStep directly follows the snow model's
    // RunTimeStep either way.
    if (interceptionFirst) {
        interception->DoTimeStep(date);
        snow->RunTimeStep(date);
        snow->FinishTimeStep(date);
    } else {
        snow->RunTimeStep(date);
        snow->FinishTimeStep(date);
        interception->DoTimeStep(date);
    }
}

void ModellApplication::RouteChannels()
{
    // One routing interval per step, as long as the soil model's.
    const ModelDate& date = currentDate;
    const std::vector<SubInterval> intervals =
        BuildSubIntervalList(soilTimeStep, soilTimeStep, static_cast<int>(minToIntEnd),
                             static_cast<int>(modelSettings.minutesToInvEndRouting), date);
    // Starts as the step's own date, which is used if the list comes back empty; otherwise its
    // first entry replaces it.
    SubInterval interval{static_cast<int>(date.minute), static_cast<int>(date.hour), static_cast<int>(date.day),
                         static_cast<int>(date.month), static_cast<int>(date.year)};
    if (!intervals.empty()) interval = intervals.front();
    routing->RunTimeStep(interval.minute, interval.hour, interval.day, interval.month, interval.year, 0, 1);
    // Booked after routing, the last process of the step that moves water.
    if (basinWaterAccount.IsActive()) basinWaterAccount.Book(date);
}

void ModellApplication::WriteGridOutput()
{
    const ModelDate& date = currentDate;
    settings->WriteStandardGrids(date);
    settings->WriteVariableGrids(date);
    // Reset, add and write belong together in this order, so that the statistics written are those
    // of the current step.
    settings->ResetGridStatistics();
    settings->AddGridStatistics();
    settings->WriteGridStatistics(date);
    specialOutput->WriteTimeStep(date, 0, 0);
}

void ModellApplication::TestEndOfData()
{
    // Without inputs there is no data end to wait for, so the run stops after a single step.
    if (meteoCount == 0) {
        endOfRun = 1;
        return;
    }
    // All interpolators read on before any is asked for its end, so the answers below refer to the
    // same step.
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->ReadNextTimeStep();
    bool allEnded = true;
    for (int i = 1; i <= meteoCount; ++i) {
        if (interpolators[static_cast<size_t>(i)]->EndOfData() == 0) allEnded = false;
    }
    // The condition groups as (allEnded or state 99) ? 1 : 0. If two of three inputs have ended,
    // the run goes on unless a cancel was chosen.
    endOfRun = allEnded || CtrlCState == kStopAfterThisStep ? 1 : 0;
}

}  // namespace topmodel
