// water_balance: the functions of its parts, one file per concern
// (water_balance.cpp tells what the program computes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "examples/water_balance/balance_types.h"

namespace waterbalance {

// the control file, read as the model reads it (control.cpp)
std::string Bracketed(const char* name);
// Hands back a reader by value; ReadStatisticLine below takes such a reader by non-const
// reference, so a call may change its state.
SectionReader RequireSection(const ControlText& control, const std::string& section);
std::string SumFile(const std::string& name);
// The caller chooses the fallback; DescriptionWord takes none.
double DescriptionValue(const std::string& line, const std::string& key, double fallback);
std::string DescriptionWord(const std::string& line, const std::string& key);

// the run's set-up from its control file (setup.cpp)
GroundwaterSetup ReadGroundwaterSection(const ControlText& control);
SurfaceRoutingSetup ReadSurfaceRoutingSection(const ControlText& control);
// Works on the caller's stretches in place and returns nothing, so they have to be filled before
// the call.
void AdjustAreasFromLog(const fs::path& diagnostics, std::vector<StretchSetup>& stretches);
RoutingSetup ReadRoutingSection(const ControlText& control, double soilStep);
StatisticLine PrecipitationStatistic(const ControlText& control);
StatisticLine EvapotranspirationStatistic(const ControlText& control);
// Like the interception and soil water readers below, this writes into the caller's RunSetup,
// while the groundwater, routing and glacier readers return a set-up of their own.
void ReadSnowSection(const ControlText& control, RunSetup& run);
void ReadInterceptionSection(const ControlText& control, RunSetup& run);
SoilGridOutput SoilGrid(const ControlText& control, int index);
// An empty result is possible, so test it before use.
std::optional<std::string> AssimilatedGrid(const ControlText& control);
void ReadSoilWaterSection(const ControlText& control, RunSetup& run);
// All results come back through the last four arguments; the two vectors are the ones
// BalanceColumns later takes as const.
void ReadRecessionConstants(const ControlText& control, const std::vector<std::string>& zones,
                            std::vector<double>& kelsqd, std::vector<double>& kelsqi, int& readgrid, std::string& stateFile);
GlacierSetup ReadGlacierSection(const ControlText& control, const std::vector<std::string>& zones);
RunSetup ReadRunSetup(const ControlText& control);
// Takes the run's set-up as const, so that must have been read first.
FirstStep ReadFirstStep(const fs::path& folder, const std::string& name, const ControlText& control,
                        const RunSetup& run, const std::vector<std::string>& zones);
// Joins the run's folder, a directory from the control file and a file name. BalanceFromAccount
// uses it both for the account it reads and for the table it writes, so the two end up in the same
// directory.
fs::path InFolder(const fs::path& folder, const std::string& directory, const std::string& name);

// statistics files (statistics.cpp)
StatisticLine ReadStatisticLine(SectionReader& s, const std::string& what);
// A call without the second argument passes average as true; pass false explicitly for the other
// reading.
Series ReadSeries(const fs::path& path, bool average = true);
Series LoadStatistic(const fs::path& folder, const RunSetup& run, const StatisticLine& line,
                     const std::string& control);
double SumAfterFirst(const Series& s, size_t zone);
// Returns nothing, as does CheckFits: a caller gets no result to test and can't learn of a
// mismatch from a return value.
void CheckRows(const Series& reference, const Series& s);
void CheckFits(const Series& reference, const Series& s);

// storages (storages.cpp)
GridValues ReadGridFile(const fs::path& path);
std::vector<double> FlowTimeZoneWater(const fs::path& path, size_t subbasins);
double StorageFactor(double stepMinutes, double recessionMinutes);
// Separate from AccountBalance::Change() in account.cpp, which takes no arguments and sums the
// parts of one area.
double Change(const Series& s, size_t zone);
// The two times are in hours, whereas StorageFactor above takes both of its times in minutes.
double ReplayedGlacierChange(const Series& melt, size_t zone, double stepHours, double recessionHours);
ZoneCells ReadZoneCells(const fs::path& folder, const ControlText& control, const std::vector<std::string>& zones);
// exact has no default, so each call has to decide it.
GridValues ReadRunGrid(const fs::path& path, const ZoneCells& zones, const ControlText& control, bool exact);
std::vector<double> OpenShares(const fs::path& folder, const ControlText& control,
                               const std::vector<std::string>& zones);
std::vector<double> BaseflowInTransit(const fs::path& folder, const ControlText& control, const RunSetup& run,
                                      const FirstStep& first, const std::vector<std::string>& zones);
// The results are from and to, which the caller owns. Both are vectors of double, so swapping them
// compiles and would turn the direction of the water around.
void RiverWaterAcross(const fs::path& folder, const ControlText& control, const RunSetup& run,
                   const std::optional<FirstStep>& first, const std::vector<std::string>& zones,
                   std::vector<double>& from, std::vector<double>& to);
std::vector<std::vector<double>> AquiferChanges(const fs::path& folder, const ControlText& control,
                                                const RunSetup& run, const FirstStep& first, const std::vector<std::string>& zones);

// the routing state and the channels (routing_state.cpp)
double DelayLineWater(const std::vector<std::vector<double>>& lines, int subIntervals, int maxDelta,
                      const std::vector<int>& ends);
std::vector<StretchState> ReadRoutingState(const fs::path& path);
// Takes the delay line's water as a plain number, the kind of value DelayLineWater returns, so
// that is worked out first.
double ChannelStorage(const std::vector<SubChannelState>& state, double delayLine, const ChannelSetup& channel,
                      int subIntervals, double stepMinutes, double catchmentKm2);
// rows is a result beside the return value, here and in the two functions below; it needs a
// variable of the caller's.
double ReservoirColumns(const fs::path& path, const std::vector<std::string>& names, size_t skip, size_t& rows);
double ReservoirWithdrawals(const fs::path& path, size_t skip, size_t& rows);
double AbstractionVolume(const fs::path& path, size_t skip, double stepMinutes, size_t& rows);
// The only function of this group that takes RunSetup as non-const: it may alter the set-up, so
// code that reads run after the call can see other values than before it.
RoutingTerms RoutingBalance(const fs::path& folder, const ControlText& control, RunSetup& run,
                            const FirstStep& first, const Series& reference);

// the balance and its report (report.cpp)
RunSeries LoadRunSeries(const fs::path& folder, const RunSetup& run, const std::string& controlName,
                        const Series& runoff);
// The first step is optional on both sides: the name may be absent and the result may be empty.
// RiverWaterAcross accepts such an empty step, while RoutingBalance and AquiferChanges need a real
// one.
std::optional<FirstStep> CheckFirstStep(const fs::path& folder, const std::string& controlName,
                                        const std::optional<std::string>& firstStepName, const ControlText& control,
                                        const RunSetup& run, const std::vector<std::string>& zones,
                                        const Series& soil, const Series& runoff);
// Its columns are what Report and Table take, so it has to run before either of them.
std::vector<Balance> BalanceColumns(const RunSetup& run, const RunSeries& series, const Series& runoff,
                                    const std::vector<double>& kelsqd, const std::vector<double>& kelsqi,
                                    const BalanceTerms& terms);
void Report(const fs::path& folder, const RunSetup& run, const Series& runoff, const std::vector<Balance>& columns,
            bool routedShown);
// Returns the text and leaves the output to the caller, whereas Report returns nothing.
std::string Table(const std::vector<std::string>& zones, const std::vector<Balance>& columns, const Shown& shown,
                  const std::string& from, const std::string& to, size_t steps);
// the balance from the run's water account (account.cpp)
int BalanceFromAccount(const fs::path& folder, const ControlText& control);

// Returns an int, as BalanceFromAccount does, where 0 means that the balance closed.
int Run(const fs::path& folder, const std::string& controlName, const std::optional<std::string>& firstStepName);
int Usage(const std::string& problem);

}  // namespace waterbalance
