// abflussmodellklasse: channel routing (module and section routing_model).
// The river network is a list of routing descriptions, one per routing
// subbasin; each becomes a routing stretch (routing/routingclass.h) with the
// channels of its tributaries and inflows and their water-level/discharge
// tables (routing/routing_kernels.h).
//
// Built with the unsaturated zone's zone ranking (the settings' one in
// routing-only mode); without a ranking no section is read and the module
// stays inactive. Switched off it reads nothing more, lends no arrays and
// keeps no statistics.
//
// Control-file section "[routing_model]" (required, 17), after the switch and
// the routing time step [min], one value line each:
//   qmin qmax n subint   [l/s/km2], table intervals (truncated once), the
//                        sub-intervals of a routing step
//   <file> <code>        routed-discharge statistics (output directory in front)
//   <file>               observed discharges, opened as written
//   m                    column descriptors, then m pairs "<code> <column>"
//                        read across line ends (the rest of the last
//                        descriptor's line skipped)
//   <offset>             routing steps before the fit sums start
// then the routing descriptions, one per routing subbasin, upstream ones
// first (their format: routing/abfluss_descriptions.cpp).
// [lake_model] (when the grid lake_codes exists): the lake switch, and
// three lines further the "readgrids" flag.
// "[output_interval]": the third value is the measure of the routed
// discharge (0 mm per step, 1 m3/s).
//
// Start-up (the constructor): the build stamp "file abfluss, compiled at ..."; the fixed values; a first pass over
// the descriptions counts them and their entries (eight DEBUG entries); the tracer statistics; the lake settings;
// the grid PrecOnLakes; the second pass builds one stretch per description ("reading routing description <k>")
// with the routing-target table; then every stretch's area check (the subbasin shares in abfrel); the
// routed-discharge statistics; the observed-discharge table positioned at the start date. The table files
// (routingclass.h) and the headers are written once the run's files were checked (CreateFiles).
//
// Tables lent to irrigation: routing-target rows 0 (the tributaries'
// positions in description order, from index 1), 1 (per position the
// position it drains into) and 2 (per position its description number);
// abfrel, per position 1..n the share of the basin area of the subbasin
// (its whole catchment for a subbasin with a description), entry 0 the
// basin area [km2], so that entry 0 x entry i is an area [km2]; maxirrig and
// maxirrigFromReservoirs per tracer.
//
// Grids registered: PrecOnLakes [mm], the first entry without a grid name.
// Grids looked up: lake_codes; with the lake switch on also
// ponding_storage (else ponding_storage_top) [mm], max_ponding_storage
// [mm], zonegrid_soilmodel, the elevation model [m], real_transpiration0
// and interception_evaporation0 [mm per model step] (the latter only with the interception model on), q_downext
// [m/s] and baseflow_of_step (optional; [mm per model step]), concstor_tracer_<t>_unsatzon_model (level 0), and as
// lake input throughfall0, else snowcover_outflow, else precipitation.
// Files: the routed-discharge statistics (header line 3: the abfrel shares);
// per tracer a statistics file "<path><tracer><routi>.<ext>" and a mass file
// (frame/tracer_mass_file.h); the channels' table files (routingclass.h).
//
// Run: SetRunoffRecord takes the runoff per tracer and subbasin [mm per model step] (the record's total), or in
// routing-only mode the rows of the runoff a former run routed (routing/abfluss_routing_only.cpp); a full run
// records it per step (RecordRoutedRunoff, routing/routed_runoff.h).
// InitRouting hands the stretches their flow arrays, fills the channels from
// the start runoff and, unless a stored state is expected (read flag not 0),
// routes it N = ceil(T / routing step) times, T the summed largest travel
// times at qmin of the stretches in whole hours ("routing the
// initialization discharges (N times)" and a "." per pass). RunTimeStep
// (once per routing step) divides the water among the routing steps of the
// model step (tracers as they are), routes every stretch in description
// order, compares the routed discharge with the observed-discharge table
// (routing/abfluss_fit.cpp: the window of 21 rows, the fit sums per
// subbasin and shift) and writes one row of the routed discharge (mm or
// m3/s) and of every tracer's concentration.
//
// Release (DeleteModule): a module that is on and initialised first writes
// "[routing_model_v2]" of the state file ("[routing_irrigation]", "[routing_inflows]" after it)
// (routing/abfluss_state.cpp; "storage.ftz" without a name, a WARNING when
// it cannot be opened); an initialised module that opened the observed
// table then appends the fit blocks to the routed-discharge statistics.
// ReadStorageContent (after InitRouting) reads the section back with a name
// and a read mode other than 0, 2 and 4.
//
// Reservoirs ("SP", routing/reservoir.h): read with their description;
// at the end of the construction every reservoir reads its rule section,
// is registered (reservoir registry, connection flag of its stretch's last
// one), every hydraulic connection's target is checked (106), then every
// rule-driven abstraction reads its rule section, and the reservoirs get
// their first release at the start date. A stretch whose last reservoir
// is connected passes its outflow unrouted through the channel that takes
// it (routingclass.h). CollectReservoirs
// lists them for data assimilation; FlushOutputs writes their rows.
//
// Lakes (lake switch on): every reservoir is a lake on the cells of
// lake_codes with its code (routing/lake_cells.h); the routing binds the
// lake grids at the first description with an "SP" entry, and every routing step copies the
// lake input of the model step into PrecOnLakes on the lake cells.
//
// Abstractions and inflows: InitRouting pairs every "intern" inflow with the
// one "intern" abstraction of its code in another description (300: a
// second one, 301: both in one description, 302: none; 303: an "intern"
// abstraction without inflow). Every step reads the inflow files' rows
// (routingclass.h) before any stretch routes.
//
// Irrigation (SetSurfaceWaterTable): the river water offered is held out of
// the river and booked when the cells get it (routing/abfluss.cpp).
//
// River-flow records (SetRiverflowTable, the unsaturated zone's): every
// stretch k fills and, after the last routing step of a model step,
// updates the records of its channels' subbasins (routingclass.h).
//
// Errors thrown: 17 (a fixed value, a descriptor, "[routing_model]", [lake_model] or "[output_interval]"
// missing, invalid table bounds, an area factor not above 0), 38 (end of the control file inside the
// descriptions), 40 (a description line of 2399 characters or more), 41 (a subbasin, tributary or
// descriptor code not in the zone grid, a tributary equal to its subbasin), 42 (an inflow code outside
// 1..inflow count, an inflow mode other than constant, extern, intern), 12 (no free grid entry for
// PrecOnLakes), 203 (observed-discharge file unreadable), 11 (control file not closed), the statistics
// and mass files' codes (1, 15), the reservoirs' (29, 34, 35, 37, 105, 106), the inflow files' and
// abstractions' 37, 38, 44, the lakes' 213, 224, 225 and 107 (a lake code without cells); at the start
// of a run 43 (no runoff input), 300..303 (pairing); during the run 36 and 39 (inflow files) and
// 65 (abstraction files); in routing-only mode
// 28 and 11 (control file), 17 ("[unsatzon_model]" or its entry missing) and
// the "ERROR: " entries 1400 (runoff statistics missing or unreadable), 1410
// (its columns are not the subbasins and "tot_average"), 1420 (the start date
// not found), 1430 (a row not one model step after the row before) and 1440
// (a runoff value that is no finite number); reading the state 64 (no file) and 71 (no section, or a block
// unlike the network); 203 also when the observed table cannot be read
// during the run; StorageContentMismatch 72.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/routstatistic.h"
#include "frame/time_series_table.h"
#include "frame/tracer_mass_file.h"
#include "routing/abfluss_contract.h"
#include "routing/routed_runoff.h"
#include "routing/routingclass.h"

class abflussmodellklasse : public RoutingContract {
public:
    abflussmodellklasse(const ModelSettings& common, const std::string& moduleName,
                        const RoutingConstruction& construction);
    ~abflussmodellklasse() override;
    void SetRunoffRecord(SubbasinRunoff& record) override;
    // The runoff rows alone (none: routing-only mode, else 43).
    void SetRunoffInput(double** runoff);
    // With the lake switch on and lake_codes present: the lake grids'
    // indices (33 for a missing one), the lake input (throughfall0, else snowcover_outflow, else precipitation),
    // the snow evaporation the lakes' ETR leaves out when that input follows the snow model (the interception
    // not before it), and the lake cells of this process counted and logged ("DEBUG: lakeCellsPerMPIRank[0] <n>").
    void InitLakeGrids(bool interceptionFirst) override;
    void InitRouting() override;
    // Irrigation's surface-water table (books what the cells got); null: none.
    void SetSurfaceWaterTable(ZoneRecord* table, const double* demand) override;
    // The river-flow records: every stretch fills those of its channels'
    // subbasins and updates them after a model step; null: none.
    void SetRiverflowTable(RiverExchangeRecord* records) override;
    // Keeps the state file's name for the release's writer; with a name and a read mode other than 0, 2 and 4 reads
    // the routing section (routing/abfluss_state.cpp). Called after InitRouting.
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override;
    // The routing's sections, the first of the state file (created or truncated).
    void WriteStorageContent();
    void WriteIrrigationExchange(std::FILE* file);
    // "error in storage file content reading <what>...", 72.
    [[noreturn]] void StorageContentMismatch(const std::string& what, double control, double stored);
    double** GetMaxIrrig() override;
    double** GetMaxIrrigFromReservoirs() override;
    int** GetRoutingTarget() override;
    double* GetAbfrel() override;
    // Every stretch's reservoirs, in description order.
    void CollectReservoirs(ReservoirList& reservoirs) override;
    std::vector<int> LakeCodes() const override;
    void RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year, int subInterval,
                     int subIntervalCount) override;
    void RecordRoutedRunoff(const ModelDate& step) override;
    void TakeIrrigationFromLakes(const ModelDate& step) override;
    void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override;
    // Without a routing-only input its end is reached.
    bool RoutingOnlyEndReached() override;
    void ReadRoutingOnlyRow() override;
    void FlushOutputs() override;
    // Per tracer a statistics file of the routed concentrations and the
    // rivers' mass file; no grids. Nothing when switched off.
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    TracerMass ReportTracerMass(int tracer) override;  // the rivers: held, received, left
    // The rivers' part of the water account (routing/river_book.h).
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;
    void DeleteModule() override;
    // Observed discharges, routed-runoff record, mass files, stretches' files.
    void RegisterFiles(RunFileRegistry& files) const override;
    void CreateFiles() override;  // the channels' and lakes' table files
    // Counts of all descriptions.
    struct DescriptionCounts {
        int descriptions = 0;    // TG
        int tributaries = 0;     // OL
        int tributarySums = 0;   // SUMTRIB
        int members = 0;         // &
        int inflows = 0;         // ZL
        int abstractions = 0;    // AL
        int reservoirs = 0;      // SP
    };
    const DescriptionCounts& GetCounts() const { return counts; }
    int StretchCount() const { return static_cast<int>(stretches.size()); }
    // Stretch 1..StretchCount(), in the order of the descriptions.
    const routingclass& GetStretch(int k) const { return *stretches.at(static_cast<std::size_t>(k) - 1); }
    const routing::TableBounds& GetTableBounds() const { return bounds; }
    int GetMeasure() const { return measure; }
    int GetObservedMode() const { return observedMode; }
    int GetLakeSwitch() const { return lakeSwitch; }
    int GetInitialStateFlag() const { return initialStateFlag; }
    int GetLargestDelay() const { return largestDelay; }
    // Column of a subbasin position in the observed-discharge file (0 none).
    int GetObservedColumn(int position) const { return observedColumns.at(static_cast<std::size_t>(position)); }
    // Observed window row 0..20, column 1..; rows past the table's end.
    const std::vector<std::vector<double>>& GetObservedWindow() const { return observedWindow; }
    int GetRowsPastEnd() const { return rowsPastEnd; }
    int GetPrecOnLakesIndex() const { return precOnLakesIndex; }
    int GetLakeInputIndex() const { return lakeInputIndex; }
    // The shared input of the step [tracer][position]: after a step the
    // routed flow of every subbasin [mm per routing step].
    const std::vector<std::vector<double>>& GetInput() const { return input; }
    int GetInitializationPasses() const { return initializationPasses; }
    // Fit sums of window row (lag) 0..20 and subbasin position 1..n.
    const GaugePairSums& GetLinearFit(int lag, int position) const
    {
        return linearFit.at(static_cast<std::size_t>(lag)).at(static_cast<std::size_t>(position));
    }
    const GaugePairSums& GetLogarithmicFit(int lag, int position) const
    {
        return logarithmicFit.at(static_cast<std::size_t>(lag)).at(static_cast<std::size_t>(position));
    }
    int GetFitStep() const { return fitStep; }
    // The delay line of a tracer at a flow position.
    const std::vector<double>& GetLine(int tracer, int position) const
    {
        return lines.at(static_cast<std::size_t>(tracer)).at(static_cast<std::size_t>(position));
    }
    // The step's input per sub-interval [tracer][sub-interval][position].
    const std::vector<std::vector<std::vector<double>>>& GetSubIntervalInput() const { return subInput; }
    // Per position [mm over the subbasin], as the members below.
    double IrrigationBooked(std::size_t p) const { return irrigationBooked[p]; }
    double IrrigationHeld(std::size_t p) const { return irrigationHeld[p]; }
    double IrrigationReturned(std::size_t p) const { return irrigationReturned[p]; }
    routingclass& MutableStretch(int k) { return *stretches.at(static_cast<std::size_t>(k) - 1); }

private:
    // Per tracer: the routed concentrations' statistics and decay factors.
    struct RoutedTracer {
        std::vector<ZoneRecord> zones;  // 0..n, codes and shares copied
        std::string fileName;
        std::unique_ptr<zonalstatistic> statistic;
        double decayPerStep = 1.0;         // of a routing step
        double decayPerSubInterval = 1.0;  // of one sub-interval
        TracerMassFile mass;
        TracerMass report;  // since the last ReportTracerMass
    };
    void ReadFixedValues();
    void ReadColumnDescriptors(int count);
    void CountDescriptions();
    void ReportCounts();
    void ReadLakeModelSettings(bool routingOnly, int spinUpSwitch);
    void RegisterPrecOnLakes();
    // With the lake switch on: the grids every lake works on (33 for a
    // missing required one), handed to the reservoirs.
    void BindLakeGrids();
    void BuildStretches();
    void BuildStretch(int k, const std::string& text);
    StretchSetup StretchSetupFor(const std::string& joined);
    // The "OL" and "SUMTRIB" channels of description k, then its "ZL" ones.
    void ReadTributaryChannels(routingclass& stretch, int k, int code, int ownPosition, const std::string& joined,
                               std::size_t from, int& channel);
    void ReadInflowChannels(routingclass& stretch, int code, const std::string& joined, int& channel);
    // Once all descriptions are read: every tributary described before the
    // description that takes it, no subbasin taken or described twice (41).
    void CheckNetwork();
    int CheckedPosition(int code, const char* messageEnd, int subbasinCode, int channel);
    void AppendTributary(int position, int ownPosition);
    void FinishStretches();
    // Rules, registration and first release of every reservoir.
    void FinishReservoirs();
    void OpenDischargeStatistics();
    void OpenObservedDischarge();
    // One INFO entry per stretch whose tributaries take an observed column.
    void ReportObservedInflows();
    [[noreturn]] void UnknownSubbasin(int code);
    void InitRoutingOnlyMode();
    bool FindRoutingOnlyInput();  // the input's name; true: a full run's own record
    void RoutePasses();
    void AllocateInputArrays();
    void CheckInternalInflows();
    void HandIrrigationExchange();
    void PrepareIrrigationDemand(int64_t month, int subInterval, int stepsPerModelStep);
    void CopyInputToSubIntervals();
    void WriteStatistics(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute);
    std::string RoutingOnlyDateText(const char* format, const ModelDate& date) const;
    [[noreturn]] void ObservedReadError();
    // The observed table's current row lies one routing step after `before`
    // (its previous row), else 203 naming the file and both dates.
    void CheckObservedInterval(const ModelDate& before) const;
    // Observed discharge and goodness of fit (routing/abfluss_fit.cpp).
    void ResetFitSums();
    void CompareObservedDischarge(int64_t year, int64_t month, int64_t day, int64_t hour);
    void AddFitPairs(int position, int column);
    void AdvanceObservedWindow(bool fromTable);
    void WriteFitBlocks();
    RoutingConstruction construction;
    routing::TableBounds bounds;
    std::string statisticsFileName;
    int statisticsCode = 0;
    std::string observedFileName;
    int fitOffset = 0;
    int measure = 0;
    int observedMode = 0;
    double callsPerModelStep = 0.0;
    int largestDelay = 0;
    int lakeSwitch = 0;
    int initialStateFlag = 0;
    DescriptionCounts counts;
    std::vector<std::string> descriptionLines;  // the block, line ends included
    // The river network as the descriptions write it.
    struct NetworkLink {
        int description = 0;  // 1.. in the order of the control file
        int subbasin = 0;     // its "TG" code
        int tributary = 0;    // a code it takes ("OL", "SUMTRIB" or "&")
    };
    std::vector<NetworkLink> network;
    std::vector<int> describedBy;  // per description the "TG" code
    std::vector<std::pair<int, int>> reservoirCodes;  // "SP" code and its "TG" code
    std::vector<int> observedColumns;  // per position 0..n
    std::array<std::vector<int>, 3> routingTarget;
    std::array<int*, 3> routingTargetRows{};
    std::array<std::vector<double>, 2> abfrel;
    std::vector<std::vector<double>> maxIrrig;  // per tracer, positions 0..n
    std::vector<std::vector<double>> maxIrrigFromReservoirs;
    std::vector<double*> maxIrrigRows;
    std::vector<double*> maxIrrigFromReservoirsRows;
    std::vector<std::unique_ptr<routingclass>> stretches;
    ZoneRecord* surfaceWater = nullptr;      // irrigation's, lent
    const double* surfaceDemand = nullptr;   // irrigation's, lent: its cells' demand [mm] per position
    // Per position 0..n [mm over the subbasin], as IrrigationExchange (routing/stretch_setup.h).
    std::vector<double> irrigationReturned, irrigationRelease, irrigationBooked, irrigationHeld, irrigationTaken;
    std::vector<std::vector<double>> returnedConcentration;  // per tracer 0..ntr, positions 0..n
    RiverExchangeRecord* riverflowTable = nullptr;  // the unsaturated zone's, lent
    RiverBook riverBook;
    std::vector<ZoneRecord> dischargeZones;  // 0..n, codes and shares copied
    std::unique_ptr<routstatistic> discharge;
    std::vector<RoutedTracer> routedTracers;  // 1..tracer count
    std::vector<Grid2D> ownedGrids;
    int precOnLakesIndex = 0;
    LakeGrids lakeGrids;
    int lakeCodesIndex = 0;
    int lakeInputIndex = 0;  // copied into PrecOnLakes on the lake cells every routing step
    std::vector<int64_t> lakeCellsPerRank;
    std::unique_ptr<TimeSeriesTable> observed;
    std::vector<std::vector<double>> observedWindow;  // rows 0..20
    int rowsPastEnd = 0;
    ModelDate observedRowDate;
    // Goodness of fit: the routing steps compared so far and, per window
    // row (lag) 0..20, the sums of subbasin positions 0..n (0 unused).
    int fitStep = 0;
    std::array<std::vector<GaugePairSums>, kFitShiftCount> linearFit;
    std::array<std::vector<GaugePairSums>, kFitShiftCount> logarithmicFit;
    // The state file's name as handed over (none: the writer's default).
    std::optional<std::string> stateFileName;
    // Runoff input [mm per model step], per tracer and subbasin 1..n:
    // borrowed, or in routing-only mode the rows of the runoff record's
    // total (of the own arrays when handed none).
    bool routingOnly = false;
    double** runoff = nullptr;
    SubbasinRunoff* fileRunoff = nullptr;
    std::vector<std::vector<double>> ownRunoff;
    std::vector<double*> ownRunoffRows;
    // Flow arrays lent to the stretches (routingclass.h, RoutingFlows).
    std::vector<std::vector<double>> input;
    std::vector<std::vector<std::vector<double>>> subInput;
    std::vector<std::vector<std::vector<double>>> lines;
    std::vector<std::vector<double>> savedInput;  // scratch of the initialisation passes
    std::vector<double> decayPerSubInterval;       // per tracer; 1 for no decay
    ConnectionFlagMap connectionFlags;
    ReservoirRegistry reservoirRegistry;
    int initializationPasses = 0;
    // Routing only: the runoff of a former run (its record or statistics).
    std::string routingOnlyFileName;
    std::unique_ptr<TimeSeriesTable> routingOnlyTable;
    int routingOnlyPastEnd = 0;
    bool routingOnlyEnded = false;     // the end test said so: the rows after it are not routed
    int64_t routingOnlyRowSeconds = 0;  // [s since 1970] the date of the row routed last
    ModelDate routingOnlyRowDate;
    std::vector<double> routingOnlyFirstRow;  // 1..n: the first step's, while the start-up routes the start row
    RoutedRunoffFile routedRunoff;            // a full run's record of what it routed
    // Takes the current row's runoff, checks its values (1440) and, with `follows`, its date (1430).
    void TakeRoutingOnlyRow(bool follows);
    void CheckRoutingOnlyValue(double value, int column, const std::string& rowText) const;
    bool RoutingOnlyEndTest() const;
    std::string dayLine;
    int64_t dayLineDay = kNoDate;
};
