// routingclass: one routing stretch, the routing of one routing subbasin (one "TG" description of
// "[routing_model]"): the subbasin's own runoff, its tributary channels ("OL": one subbasin, "SUMTRIB": a subbasin
// and the "&" members that join it), its inflows ("ZL"), its reservoirs ("SP", routing/reservoir.h) and, later,
// its abstractions. The routing model (routing/abfluss.h) makes one per description, in control-file order.
//
// Channels are numbered 1..nOL + nSUMTRIB + nZL: the "OL" entries first,
// then "SUMTRIB", then "ZL", each in the order of the description. Every
// channel carries its water-level/discharge table (routing/routing_kernels.h)
// and the storages of its sub-channels.
//
// Calling order: the constructor; per OL and SUMTRIB entry BuildWQTable, per
// ZL entry OpenInflowFile then BuildWQTable; once every stretch exists
// GetMaxDelay, then CheckSubbasinArea (shares of the catchment, the control
// file's area checked against the zone grid's); once the run's files were
// checked WriteTableFiles; at the end DeleteModule.
// Files written (working directory, one per channel, "w"): "wq_table.%.3d"
// for OL and SUMTRIB channels numbered by the position of the channel's
// subbasin (not its code), "wq_tabZL.%.3d" for ZL channels numbered by the
// inflow code; a file that cannot be opened is skipped with a WARNING entry.
//
// Log entries: the area check's INFO entry "Basin <code>: area in
// contr.file: <area> <-> zone-grid <area> (adjusted to the latter)";
// DeleteModule's list of what it frees.
//
// At initialisation the routing model lends every stretch its flow arrays
// (AllocFlowArrays, which fills the stretch's delay lines from the current
// input) and lets it fill its storages (InitChannelStorages); then, per
// routing step, RouteStep.
//
// The routing step of a stretch. Flows are depths in mm per routing step
// over the area named at each place; tracer values are concentrations. A
// routing step is split into `subint` sub-intervals. Every channel carries
// its inflow through F sub-channels (F first, then F - 1 .. 1), each a delay
// line followed by two linear storages in parallel, mean channel and flood
// plain:
//   - delay line: the line of the channel's position holds blocks of
//     L = subint + the table's largest delta positions, block m starting
//     at (m-1) L + 1; blocks overlap by subint positions. The new inflow is
//     written delta positions behind the block's first subint positions
//     (delta of the table row of the largest inflow of the step), then the
//     block moves subint positions towards its start, so its first subint
//     positions are what leaves the delay in this step. The line keeps its
//     water whatever the delay does: when delta grew, the inflow is spread
//     over the gap and its own positions (each position takes its overlap
//     of the inflow's sub-intervals); when it shrank, the water between the
//     new end and the old one is added onto the inflow where it reaches it
//     (spread over the inflow's positions when more of it is displaced than
//     the inflow has). Each parcel keeps its concentration (parcels put together mix by water),
//     decaying by the factor of delta sub-intervals each step. With an unchanged delta the inflow is
//     simply written behind the water in the line.
//   - storages: with x leaving the delay and f the flood-plain share of the table row of x, each
//     storage keeps its own outflow, Qm = Km Qm + (1-f) x (1-Km), Qf = Kf Qf + f x (1-Kf), out = Qm + Qf,
//     Km, Kf = exp(-dt/k), dt the routing step [h], once per routing step in each sub-interval's slot; a
//     storage of factor K holds K/(1-K) times its outflow, so each keeps its water whatever the constants.
//     The two storages of a slot hold one concentration: x mixes by water with what
//     they held, and the outflow and the water that stays carry that mix (mass kept as water is).
// A channel whose position is flagged in the ConnectionFlagMap passes its
// inflow unrouted. A SUMTRIB channel first mixes its subbasins' flows with
// weights cells/factor (concentrations weighted by flow; 0 without flow).
// The channels' outflows, converted to the stretch's reference area, join
// the stretch's own runoff times its area share; the result per
// sub-interval and its mean become the stretch's input at its position,
// where the stretch downstream finds them.
//
// Parts of the routing step around the channels (each only when its table
// is there and the month is above 0, so not in the initialisation passes):
//   - before the channels, once per routing step, every tributary subbasin
//     p (SUMTRIB members first) holds the smallest sub-interval's inflow out
//     of every sub-interval for the next model step's irrigation (over the
//     model step at most what p's cells asked for in it) and gets back what
//     the held water of the step before left (routing/abfluss.cpp);
//     maxirrig[0][p] offers what the model step held;
//   - per OL and SUMTRIB channel, the unsaturated zone's river loss of each
//     record (withdrawal [m3/s], converted in place to mm over the record's
//     catchment area in the first routing step of a model step) is taken
//     from every sub-interval;
//   - an "intern" inflow's channel converts the m3/s its abstraction left
//     to mm over the channel's area;
//   - at the outlet, unless held as a tributary: the same with the
//     outflow converted to mm over the subbasin (x cells/share / factor);
//   - then every abstraction in order takes its amount of the outflow (no
//     lower bound); an "intern" one puts its discharge [m3/s] into the
//     sub-intervals of its paired inflow (position n + code), which the
//     inflow's stretch routes in the same step when it comes later.
// River-flow records: SetRiverflowTable fills, for every OL and SUMTRIB
// channel k, the records of its members and its subbasin (stretch, channel
// k, the channel's catchment area, flow_mm of the input, discharge and the
// table's velocity at it; exchange terms 0); UpdateRiverflowTable stores
// the same with flow_mm times the routing steps of a model step.
//
// Errors thrown by the inflow files and abstractions (FATAL entries, see
// routing/abstraction.h): 37, 38, 36, 39, 44, 65; ReadReservoir throws the
// reservoir entry's codes (35, 37), the state reader 71 after its FATAL
// entry. Nothing else is thrown: the callers check their inputs first.
//
// Reservoirs, in series after the channels (RouteReservoirs): each takes
// the stretch's outflow [m3/s over area / factor], balances it and puts its
// release and concentrations in its place, for the step and every
// sub-interval; the last one alone is charged the abstracted total of the
// step and, in the first routing step of a model step, the irrigation
// release (when the irrigation exchange is on; year and month >= 1: the
// start-up passes take nothing from its volume), and hands its volume over
// to maxIrrigFromReservoirs [mm over the subbasin: m3 / (share x basin km2 x
// 1000)]. Rows of the reservoir files for month >= 1.
//
// The state: WriteStretchState writes the stretch's block of the routing
// section of the state file (routing/routingclass_state.cpp gives the
// layout) and ReadStretchState reads it back, spreading a block of another
// channel layout over the current one (ReadResampledStorages).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "routing/reservoir.h"
#include "frame/model_date.h"
#include "frame/river_exchange_record.h"
#include "frame/time_series_table.h"
#include "routing/abstraction.h"
#include "routing/river_book.h"
#include "routing/routing_kernels.h"
#include "routing/stretch_setup.h"
#include "routing/state_numbers.h"

class routingclass {
public:
    // One channel of the stretch.
    struct Channel {
        ChannelKind kind = ChannelKind::Tributary;
        int code = 0;               // the tributary's subbasin code, or the inflow code
        std::vector<int> members;   // SUMTRIB: the "&" members' codes
        routing::ChannelParameters parameters;
        double kMainFactor = 0.0;   // exp(-dt/k) of the storage constants, dt the routing step [h]
        double kFloodFactor = 0.0;
        routing::TableBounds bounds;
        routing::WQTable table;
        double areaShare = 0.0;     // set by CheckSubbasinArea
        // Storages of the sub-channels (rows 0..F+1): the outflow of both and the flood plain's own.
        std::vector<std::vector<double>> outflow;    // Qaus: per sub-channel, sub-intervals 0..subint+1
        std::vector<std::vector<double>> floodOutflow;  // the same layout
        std::vector<double> floodShareUsed;          // qvzuq
        std::vector<int> lineEnd;                    // last filled position of each delay line
        // [tracer 1..ntr][sub-channel][slot]: the concentration of the water both storages hold.
        std::vector<std::vector<std::vector<double>>> storedConcentration;
        // Positions, set by AllocFlowArrays.
        int position = 0;
        std::vector<int> memberPositions;
    };
    // An inflow of the stretch (channel nOL + nSUMTRIB + i).
    struct InflowRecord {
        int code = 0;
        InflowMode mode = InflowMode::Constant;
        std::vector<double> startValues;  // per tracer 0..ntr; [m3/s] for the water
        // "extern": the file, read one row per routing step.
        std::string fileName;
        int startRow = 0;
        int column = 0;
        std::unique_ptr<TimeSeriesTable> table;
    };
    explicit routingclass(const StretchSetup& setup);
    // Stores the channel `number` (1..channels) and builds its table; with
    // `divideByAreaFactor` the table's discharges refer to area / factor.
    // Returns the channel's number of storage elements.
    int BuildWQTable(int number, ChannelKind kind, int code, const std::vector<int>& members,
                     const routing::ChannelValues& values, const routing::TableBounds& bounds,
                     bool divideByAreaFactor);
    // Stores code and mode of the inflow of channel `number`; the start
    // value of the water is `constant` [m3/s] (0 for an internal inflow).
    // An external inflow opens `fileName` (100000-byte buffer), moves to
    // `startRow`, then row by row to the start date (minute included) and
    // takes that row's values (value columns 0..ntr; -9998 or less counts
    // 0); the file needs column + ntr - 4 value columns. Errors thrown: 37
    // (cannot open), 38 (start row, start date, columns).
    void OpenInflowFile(int number, int code, InflowMode mode, double constant, const std::string& fileName = {},
                        int startRow = 0, int column = 0);
    // Every external inflow's row of the step into the input: the date must
    // be the step's (36), the file must not have ended (39).
    void ReadInflowValues(int year, int month, int day, int hour, int minute);
    // Abstraction of channel-counter `number` (1..): reads its entry from
    // `text` at `at`. Returns its mode.
    AbstractionMode SetAblaufModus(int number, int code, const std::string& text, std::size_t& at);
    int AbstractionCount() const { return static_cast<int>(abstractions.size()) - 1; }
    // After all "AL" entries: the codes of every file abstraction's
    // replaced list become numbers of this stretch's abstractions (0, the
    // reservoir, stays; a code that none has is dropped), and the
    // reservoirs get the list they serve.
    void LinkAbstractionsToReservoirs();
    AL_class& GetAbstraction(int number) { return *abstractions.at(static_cast<std::size_t>(number)); }
    const AL_class& GetAbstraction(int number) const { return *abstractions.at(static_cast<std::size_t>(number)); }
    // Position of the first tributary's subbasin, 0 without one.
    int FirstTributaryPosition() const;
    // Every abstraction with buffered rows writes them.
    void FlushOutputFiles();
    // Irrigation's table and demand, and the arrays of the water left to it.
    void SetIrrigationExchange(const IrrigationExchange& exchange) { irrigation = exchange; }
    // [m3] What the last reservoir releases for irrigation in routing step j of a model step.
    double ReservoirIrrigationVolume(int month, int j) const;
    // The river-flow records (null: none); fills the records of the
    // channels' subbasins. `stretchNumber` is this stretch's 1-based place.
    void SetRiverflowTable(RiverExchangeRecord* records, int stretchNumber);
    // After the last routing step of a model step: the records' depths of
    // the model step, discharge and speed.
    void UpdateRiverflowTable();
    // The larger of `count` and the most storage elements of a channel.
    int GetMaxDelay(int count) const;
    // The table row of a flow [mm per routing step] in channel `number`.
    int WQTableIndex(int number, double flowMm) const;
    // Area shares and the area check. `cells` (0..n): entry 0 the
    // multiplier that makes an entry an area [km2], entry i the subbasin i's
    // amount (its whole catchment once its stretch is checked); `factors`
    // (0..n) the area factor per position. The stretch's entries become its
    // catchment's and its area factor. `positionOf` is the code-to-position
    // table.
    void CheckSubbasinArea(std::vector<double>& cells, std::vector<double>& factors, const int* positionOf);
    // The table file of every channel (`positionOf` numbers them), the lakes'.
    void WriteTableFiles(const int* positionOf) const;
    // Those, the external inflows' files, the abstractions' and reservoirs'.
    void RegisterFiles(RunFileRegistry& files, const int* positionOf) const;
    // Keeps the flow arrays, sizes the channels' delay lines and fills them
    // with the current input (the water with the observed value where the
    // observed mode is on and the position has a column).
    void AllocFlowArrays(const RoutingFlows& arrays);
    // The storages of every channel filled for the current input.
    void InitChannelStorages();
    // One routing step (j of count within the model step). A month of 0 or
    // less marks the initialisation passes.
    void RouteStep(int year, int month, int day, int hour, int minute, int j, int count);
    // The water channel `number` holds between two routing steps, summed
    // over the sub-intervals' slots like its inflow: its delay lines' water
    // still to leave and its storages' (K/(1-K) times their outflow); of a tracer above 0 its mass.
    double ChannelContent(int number, int tracer = 0) const;
    // [concentration x m3] The mass of `tracer` (1..) the channels and reservoirs hold between two
    // routing steps, the mass the last step's abstractions took out of the rivers (not those
    // that feed an internal inflow), and the mass decayed since the last take (then cleared).
    double TracerHeld(int tracer) const;
    double TracerAbstracted(int tracer) const { return abstractedMass.at(static_cast<std::size_t>(tracer)); }
    double TakeTracerDecayed(int tracer);
    // [km2] The area the stretch's depths refer to: its catchment over its area factor.
    double ReferenceArea() const { return setup.area / setup.areaFactor; }
    // The rivers' book (null: none), booked by the run's steps (not the start-up passes).
    void SetRiverBook(RiverBook* book) { riverBook = book; }
    void HoldRiverWater() const;
    // Test access to a channel's table and storages.
    Channel& MutableChannel(int number) { return channels.at(static_cast<std::size_t>(number)); }
    // The largest travel time of the first table row over the channels,
    // truncated to whole hours.
    int FirstRowTravelHours() const;
    // Reservoir `number` (1..reservoirs) of the entry "SP <code>": `text`
    // the joined description, `position` behind the code. Reads the entry,
    // builds a lake's level-volume table, creates the output file and, for
    // a lake, takes the start volume from its cells when the context says
    // so and puts the volume onto the cells as a level surface.
    SP_class& ReadReservoir(int number, int code, const std::string& text, std::size_t position);
    int ReservoirCount() const { return static_cast<int>(reservoirs.size()) - 1; }
    SP_class& Reservoir(int number) { return *reservoirs.at(static_cast<std::size_t>(number)); }
    const SP_class& Reservoir(int number) const { return *reservoirs.at(static_cast<std::size_t>(number)); }
    // Writes every reservoir's buffered rows.
    void FlushReservoirs();
    // Logs what it frees and frees the channels.
    void DeleteModule();
    // The stretch's block of the routing state section.
    void WriteStretchState(std::FILE* file) const;
    // Reads the block written by WriteStretchState (format 2) or by an
    // older writer (format 1: no stored layout per channel); `storedStep`
    // [min] is the routing time step of the writer. `name` names the file in
    // the messages.
    void ReadStretchState(std::FILE* file, const std::string& name, int format, double storedStep);
    // Reads one stored channel block of another layout and spreads it over
    // the channel's sub-channels: mode 1 the delay line of `tracer` at
    // `position`, mode 2 the storages' outflows.
    void ReadResampledStorages(std::FILE* file, int tracer, Channel& channel, int position, double storedStep,
                               int storedSubChannels, int mode);
    // The optional line of the delay lines' ends after a channel block;
    // taken when `take` (the stored layout is the channel's), else skipped.
    void ReadLineEnds(std::FILE* file, Channel& channel, int position, bool take, int& counter);
    // The optional lines of the storages' concentrations after the line ends, taken when `take`; else
    // each storage takes the concentration of the water that last entered it.
    void ReadStoredConcentrations(std::FILE* file, Channel& channel, int position, bool take, int counter);
    // The small arithmetic of the routing step. Largest of entries 1..subint.
    double MaxOfSubIntervals(const std::vector<double>& values) const;
    double GetAbstractedTotal() const { return abstractedTotal; }
    static double Multiply(double a, double b) { return a * b; }
    // (a|c| + b|d|)/(|c| + |d|); 0 when |c| + |d| = 0.
    static double WeightedMean(double a, double b, double c, double d);
    // b a/(b - c); 0 when b = c.
    static double ScaledRatio(double a, double b, double c);
    double M3sToMm(double discharge, double areaKm2) const;
    double MmToM3s(double flowMm, double areaKm2) const;
    int Code() const { return setup.code; }
    int Position() const { return setup.position; }
    double Area() const { return setup.area; }
    double AreaFactor() const { return setup.areaFactor; }
    int ChannelCount() const { return static_cast<int>(channels.size()) - 1; }
    const Channel& GetChannel(int number) const { return channels.at(static_cast<std::size_t>(number)); }
    const InflowRecord& GetInflow(int number) const { return inflows.at(static_cast<std::size_t>(number)); }
    int InflowCount() const { return static_cast<int>(inflows.size()) - 1; }
    int SubIntervals() const { return subIntervals; }
    // Area share of the stretch's own subbasin.
    double OwnAreaShare() const { return ownAreaShare; }

private:
    static std::string WQTableName(const Channel& c, const int* positionOf);
    void WriteWQTables(const int* positionOf) const;
    void AllocateChannelStorages(Channel& channel) const;
    // The current row of an inflow file: a discharge 0 or above (or
    // missing), finite tracer values; else 42 naming file and row.
    void CheckInflowRow(const InflowRecord& inflow, int year, int month, int day, int hour) const;
    void FillLine(int position, std::size_t size);
    // The observed flow at `position` [mm per routing step], when it replaces
    // the simulated one.
    bool ObservedFlow(int position, double areaKm2, double& flow) const;
    void RouteCascade(Channel& channel, int k);
    // The step's inflow of the line at position c spread over `cells`
    // cells from `first` on (the delay grew), and the cells write..end of
    // the line moved onto the inflow written from `write` on (it shrank).
    void SpreadInflow(std::size_t c, int first, int cells);
    void FoldDisplacedWater(std::size_t c, int write, int end);
    double ChannelContribution(const Channel& channel, int s) const;
    // What one mm of the channel's water is in mm over the stretch's reference area.
    double ChannelShare(const Channel& channel) const;
    // The reservoirs in series at the outlet: each takes the stretch's
    // outflow and puts its release in its place; the last one supplies
    // irrigation and abstractions.
    void RouteReservoirs(int year, int month, int day, int hour, int minute, int j, int count);
    // State of one channel at one flow position (routingclass_state.cpp).
    void WriteChannelState(std::FILE* file, const Channel& channel, int position, bool own, bool inflow,
                           int number) const;
    // Lines of the river-flow record of `position`, written and read after
    // a channel's storages when the river exchange keeps its records
    // (routing/river_lines.h); a missing value stops with 71.
    void WriteRiverflowLines(std::FILE* file, int position) const;
    void ReadRiverflowLines(std::FILE* file, int position, int& counter);
    // The reservoirs' lines after their count (SP_class::WriteState); a
    // missing value stops with 71.
    void WriteReservoirStates(std::FILE* file) const;
    void ReadReservoirStates(std::FILE* file, const std::string& name, int& counter);
    // Number of line values of a channel: sub-intervals + F (sub-intervals +
    // largest delay).
    int StateElements(const Channel& channel) const;
    [[noreturn]] void StateError(const std::string& text) const;
    // Where a value of the state file being read stands, for the checked
    // reads' refusal; a stored index or count (kUnreadIndex when none).
    routing::StatePlace StateAt(int counter) const;
    int ReadStateIndex(std::FILE* file, const routing::StatePlace& place, const char* key) const;
    void ReadChannelState(std::FILE* file, const std::string& name, int format, double storedStep, Channel& channel,
                          int position, bool& resampling, int& counter);
    // Parts of the routing step.
    // A SUMTRIB channel's subbasins mixed into its position.
    void MixTributarySum(const Channel& channel);
    // The channels' water with the own runoff: the stretch's input.
    void CollectStretchOutflow();
    void WithdrawIrrigationFromTributaries();
    void ExchangeWithRiverRecord(int position, int j);
    void ConvertInternalInflow(int k);
    void IrrigationAtOutlet();
    // Holds of `available` [mm over the subbasin] of `position`'s river
    // for the next model step's irrigation what the cells' demand of the
    // model step leaves room for, with its concentrations (per tracer
    // 1..ntr), offers the step's hold in maxIrrig and returns this hold.
    double HoldIrrigationWater(int position, double available, const double* concentrations);
    double SmallestSubInterval(int position) const;
    void TakeAbstractions(int year, int month, int day, int hour, int minute, int j, int count);
    // Record p from channel k with the flow of the current input.
    void RefreshRiverRecord(int k, int position, double depthFactor);
    template <typename Visit>
    void ForEachTributarySubbasin(Visit visit) const;
    // The rivers' book: m3 per mm at position p of a channel; the runoff; a channel's take.
    double PositionM3PerMm(const Channel& channel, int p) const;
    void BookRunoff() const;
    void BookChannelTake(const Channel& channel, int k) const;
    StretchSetup setup;
    std::vector<Channel> channels;       // 1..channels; 0 unused
    std::vector<InflowRecord> inflows;   // 1..nZL; 0 unused
    std::vector<std::unique_ptr<SP_class>> reservoirs;  // 1..nSP; 0 unused
    std::vector<double> reservoirInflowScratch;         // per tracer
    std::vector<std::unique_ptr<AL_class>> abstractions;  // 1..nAL; 0 unused
    std::vector<AL_class*> abstractionList;               // the same, for the reservoirs
    IrrigationExchange irrigation;
    RiverExchangeRecord* riverflowTable = nullptr;
    RiverBook* riverBook = nullptr;
    int stretchNumber = 0;
    std::vector<std::vector<double>> localInflow;  // per tracer, sub-intervals 0..subint
    RoutingFlows flows;
    // Scratch of the step, sized by AllocFlowArrays.
    std::vector<std::vector<double>> channelInflow;  // cin: per tracer, sub-intervals 0..subint
    std::vector<double> mixWeights;                  // per sub-interval: sum of the SUMTRIB weights
    std::vector<double> tracerScratch;               // per tracer
    std::vector<std::vector<double>> displaced;      // per tracer: the line's cells a shrinking delay moves
    std::vector<double> abstractedMass;              // per tracer: TracerAbstracted
    std::vector<double> decayedDepth;                // per tracer: the lines' decay, channel depth units
    int subIntervals = 0;
    double ownAreaShare = 0.0;
    double abstractedTotal = 0.0;  // [mm] taken by the abstractions in this routing step
    double reservoirIrrigation = 0.0;  // [m3] released for irrigation in this routing step
    bool released = false;
    std::string readingFile;  // the state file being read, for the messages
};
