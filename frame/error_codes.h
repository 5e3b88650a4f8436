// Error codes of the model. Every failure travels as one ModelError carrying
// one of these codes up to main, which turns it into the process status.
// Codes are not unique per cause: several places share a code when a
// hydrologist would act on them the same way.
#pragma once

namespace err {

constexpr int kMemoryExhausted = 1;          // memory exhausted, or a matrix row too long
constexpr int kOutputListCode = 1;           // an output-list code that names no zone of a statistic
constexpr int kNoControlFile = 2;            // no argument given: usage text logged
constexpr int kWrongZoneCode = 3;            // a zone code outside the zone table
constexpr int kTooManyZones = 4;             // more zones than a zone table can hold
constexpr int kModelLogOpen = 5;             // the model log "modell_0.log" cannot be opened for the hole-filling notes
constexpr int kZoneGridAllNodata = 7;        // the zone grid has no domain cell
constexpr int kCouplingList = 10;            // malformed "[ExternalCoupling]" list or coupling letter
constexpr int kSubbasinTable = 10;           // the unsaturated zone's subbasin table: an unknown code or an unreadable value
constexpr int kControlFileClose = 11;        // a control file cannot be closed
constexpr int kNoFreeGrid = 12;              // no free GridTable entry
constexpr int kCouplingCopyOpen = 14;        // control-file copy cannot be opened for the coupling
constexpr int kStatisticOpen = 15;           // a statistics file cannot be opened
constexpr int kStatisticClose = 16;          // a statistics file cannot be closed
constexpr int kControlValue = 17;            // a value or section missing in the control file
constexpr int kWriteError = 18;              // a write error
constexpr int kReadError = 19;               // a read error
constexpr int kGridOpenRead = 21;            // a grid or stack file cannot be opened for reading
constexpr int kGridFormat = 22;              // a file's form is not recognised or its header or values cannot be read
constexpr int kGridCloseRead = 23;           // closing a file that was read fails
constexpr int kStackMeasures = 24;           // a stack lacks the model grid's measures
constexpr int kGridHoleTooLarge = 25;        // a hole in a grid too large to fill
constexpr int kGridOpenWrite = 26;           // a file cannot be created or opened for writing
constexpr int kGridCloseWrite = 27;          // closing a written file fails
constexpr int kControlFileOpen = 28;         // a control file cannot be opened
constexpr int kTableEntry = 29;              // a land-use, soil or irrigation table entry cannot be read, or the file ends inside one
constexpr int kSoilTableMismatch = 30;      // soil entries with different numbers of layers, or a faulty old-format soil entry
constexpr int kGridRequired = 33;            // a required grid is not in the GridTable
constexpr int kScenarioRow = 48;             // a scenario-data row of an interpolator cannot be read
constexpr int kMeteoInputRead = 49;          // a meteorological input file (or its line) cannot be opened or read
constexpr int kMeteoInputClose = 50;         // a meteorological input file cannot be closed
constexpr int kMeteoStartDate = 51;          // the model start date is not in a meteorological input file
constexpr int kMeteoDateMismatch = 52;       // a meteorological data set is not at the model's date
constexpr int kInterpolationMethod = 53;     // an interpolation method outside 1..12
constexpr int kAnisotropy = 54;              // anisotropy ratio or slope of an interpolator out of range
constexpr int kTracerDefinitionLine = 56;    // a tracer's definition line lacks a key or has a bad value or unit
constexpr int kTooManyTracers = 58;          // more than nine tracers
constexpr int kTracerNamesAlike = 59;        // two tracer names agree in their first three letters
constexpr int kTimeStepTooShort = 63;        // a sub-model time step shorter than min_to_int_end
constexpr int kCellSizes = 66;               // inconsistent cell sizes
constexpr int kStationMeshColumns = 70;      // a station mesh whose columns hold different numbers of stations
constexpr int kStationFilesDiffer = 73;      // the two station files of an interpolator do not match
constexpr int kNoRelCellArea = 74;           // no RelCellArea grid for an interpolator
constexpr int kModelObjectMemory = 81;       // memory allocation error in a model object
constexpr int kEqualSplineAbscissae = 82;    // two nodes of one spline at the same abscissa
constexpr int kOutputListOrder = 97;         // output-list codes not ascending
constexpr int kCancelledByUser = 98;         // "cancel now" chosen by the user
constexpr int kForeignException = 103;       // an exception that is not a model error
constexpr int kDayOfYear = 150;             // a date whose day of year lies outside 0..366
constexpr int kFixPointDay = 152;           // a land-use fix point shifted (altitude, dynamic start) outside -1..366
constexpr int kMonthOfMonthlyValue = 154;   // a month outside 1..12 for a monthly land-use value
constexpr int kPhenologyStackLevels = 155;  // a grid MultipleStartTimes<l> that is no stack of Nmax + 1 levels
constexpr int kSuperpositionEntity = 133;   // a "[RegionalSuperposition]" entity count, block or key that cannot be read
constexpr int kSuperpositionRegions = 134;  // an entity's region list unlike the region grid's, or no region grids
constexpr int kSuperpositionWeights = 135;  // an entity's weight count unlike its region count
constexpr int kTimeSeriesTableFirstRow = 201; // a time-series table's first data row or length cannot be read
constexpr int kTimeSeriesTableHeader = 202;  // a time-series table's head lines cannot be read
constexpr int kNoDiagnosticsFile = 320;      // neither the diagnostics file nor its fallback can be opened
constexpr int kNotAvailable = 999;           // a module that is not available in this build
constexpr int kExternalGridRead = 1001;      // an external grid of the coupling cannot be read
constexpr int kSemaphoreDelete = 1001;       // the coupling's semaphore file cannot be deleted, also after a wait
constexpr int kExternalGridRemove = 1002;    // an external grid read cannot be renamed or deleted
constexpr int kCoupledReadGridUnknown = 1003; // a coupled grid to read names no grid of the GridTable with data
constexpr int kCoupledWriteGridUnknown = 1004; // a coupled grid to write names no grid of the GridTable with data
constexpr int kCoupledStatisticUnknown = 1005; // a coupled statistic names no statistic of the registry
constexpr int kOutputOverwritesInput = 1010; // a grid would be written over a grid file read in this run
constexpr int kHruGridMissing = 1030;        // spin-up without classified grids and no HRU standard grid
constexpr int kHruClassTooHigh = 1031;       // an HRU class above 9999
constexpr int kPreSpinUpTemperature = 1035;  // temperature pre-spin-up without temperature as the first input
constexpr int kNoValidGridName = 1050;       // a grid list starts with "-9999" entries, no grid to read
constexpr int kDumpFileCount = 1061;         // invalid maximum number of dump files
constexpr int kRoutingTimeStep = 1062;       // the routing time step is not above 0 or does not divide the soil time step
constexpr int kTooManyNetcdfFiles = 1100;    // too many open netCDF files
constexpr int kNetcdfTimeInvalid = 1101;     // a netCDF time value outside 1970-01-01 .. 3000-12-31
constexpr int kModelTimeBlock = 1301;        // "[model_time]" key = value block incomplete
constexpr int kRegressionTimeStep = 1302;    // regression files (methods 2, 3) with a time step below an hour
constexpr int kIrrigationWithoutRouting = 60; // irrigation on while routing hands it none of its arrays
constexpr int kIrrigationRoutingCycle = 1070; // routing targets that lead in a circle, seen by irrigation

// Unsaturated zone (unsatzone/unsatzon.h).
constexpr int kControlPointRow = 8;          // the control point's row outside 0..nrows
constexpr int kControlPointColumn = 9;       // the control point's column outside 0..ncols
constexpr int kUnsatzonMethod = 91;          // "methode" of "[unsatzon_model]" neither 2 nor 3
constexpr int kArcVegWithoutHeat = 1501;     // "[ArcVegIntegration]" without heat transfer
constexpr int kArcVegCounts = 1502;          // ArcVeg climate zone or growing period count below 1
constexpr int kArcVegNMinParam = 1503;       // an ArcVeg AVNMinParam value that cannot be read
constexpr int kArcVegClimateZone = 1504;     // the ArcVeg actual climate zone outside the NMin table
constexpr int kArcVegLanduseType = 1506;     // the ArcVeg land-use type outside the land-use table
constexpr int kArcVegLayerCount = 1507;      // the ArcVeg layer count outside the first soil entry's layers
constexpr int kArcVegDryDensity = 1508;      // the ArcVeg dry density outside [1, 1000]
constexpr int kArcVegPGPCount = 1505;        // more ArcVeg growing periods than AVNumPGPs at the core run
constexpr int kLayeredSnowWithoutHeat = 1041; // "[LayeredSnowModel]" switched on without heat transfer
constexpr int kLayeredSnowUnderInterception = 1042; // "[LayeredSnowModel]" on under an interception after the snow
constexpr int kPreSpinUpWithoutHeat = 1040;  // soil-temperature pre-SpinUp without heat transfer or air temperature
constexpr int kStackLevels = 13;             // a state stack read with another number of levels than the soil layers
constexpr int kStorageContentOpen = 64;      // the state file cannot be opened for reading the soil-water section
constexpr int kStorageContent = 71;          // no soil-water section in the state file, or a stored value unlike the control file
constexpr int kInvalidRiverLink = 199;       // a river link that is no subbasin code of zonegrid_soilmodel
constexpr int kFlowTimesAllNodata = 6;       // a subbasin without any cell of a valid flow time in the flow-time grid
constexpr int kFlowTimesOutletZoneEmpty = 61; // a subbasin whose outlet zone of the flow times holds no cell

// Evapotranspiration (evapo/etpetr.h).
constexpr int kEtpCoefficients = 10;         // radiation, sunshine or day/night amplitude values of "[evapotranspiration]" out of range
constexpr int kEtpLayeredMethod = 44;        // Hamon, Wendling or Haude with more than one vegetation layer
constexpr int kEtpMonthlyFactors = 45;       // fewer than twelve monthly PEC or fh factors
constexpr int kEtpSunshineState = 10;        // a given "SSDTemp" grid with relative sunshine outside 0..1 in a computed cell
constexpr int kEtpMissingInput = 46;         // no radiation or sunshine input, or no humidity input, for the method
constexpr int kEtpSectionEnd = 103;          // "[evapotranspiration]" ends before its last line
constexpr int kLakeWithoutPonding = 28;      // a lake-code grid without a ponding grid
constexpr int kLakeInitMethod = 211;         // a lake initialisation method other than 1 or 2
constexpr int kGroundwaterLakeSettings = 214; // groundwater lakes on without Use-Pond-Flag 1, or their initialisation method not 1 or 2
constexpr int kArcVegFractions = 1400;       // "[ArcVegIntegration]" on without every layer's fraction (biomass, retrans) grid
constexpr int kInvalidHydrologicResponseUnit = 1401; // a cell's response-unit value selects no unit of the HRU list (also snow)

// Code grids against the land-use, multilayer, soil and irrigation tables.
constexpr int kLanduseCodeMissing = 31;      // a land-use or irrigation grid code that its table lacks
constexpr int kSoilCodeMissing = 32;         // a soil-type grid code that the soil table lacks
constexpr int kMultilayerEntry = 110;        // a "[multilayer_landuse]" entry that cannot be read, or the file ends inside one
constexpr int kMultilayerMismatch = 111;     // multilayer entries whose layer or ArcVeg list counts disagree
constexpr int kMultilayerCodeMissing = 311;  // a land-use grid code that the multilayer table lacks
constexpr int kLayerCodeMissing = 312;       // a multilayer layer code that the land-use table lacks, or no first layer

// Snow model (snow/snowmod.h).
constexpr int kPermafrostMethod = 80;        // "Permafrost-Method" of "[permafrost]" other than 1
constexpr int kSnowExtraBlock = 404;         // the extra block of "[snow_model]" (methods above 4) missing
constexpr int kMaxDepositionSlope = 405;     // maxDepositionSlope outside [0, 90]
constexpr int kMaxDepositionFactor = 406;    // maxDepositionFactor not above 0
constexpr int kMinSlideSlope = 407;          // minSlideSlope outside [0, 90]
constexpr int kSnowRadiationBounds = 408;    // slideMassFrac outside (0, 1], LWINcorr or LWOUTcorr outside (0, 3]
constexpr int kSnowMethod = 409;             // a snow method outside 1..14
constexpr int kGlacierMethod = 80;           // a "Glacier-Method" of "[ice_firn]" other than 1, 2, 11, 12, 13 (also + 100)
constexpr int kGlacierSubbasinTable = 10;    // the grouped table of "[ice_firn]": an unknown code or an unreadable value
constexpr int kGlacierOnLake = 80;           // a glacier share (ice_firn, GlacierizedCells) on a lake cell of the lake model
constexpr int kSnowStateContent = 71;        // the "[snow_model_v2]" state section: missing, unreadable or not matching

// Interception (evapo/interzep.h).
constexpr int kInterceptionMethod = 1161;    // an interception method outside 1, 2, 11, 12, 21, 22, 31, 32
constexpr int kCanopySnowGrid = 1160;        // a snow-model grid the canopy energy balance needs is missing

// Unsaturated zone, time step (unsatzone/unsatzon_step.cpp).
constexpr int kRunoffArrayMissing = 57;      // a runoff array (Qg, QD, QI, QBb) asked for before it exists

// Snow dump files (snow/snow_dump.h).
constexpr int kCloseAfterDump = 199;         // -closeAfterDump: the run ends after the first snow or soil-water dump file

// Dynamic glaciers (snow/glacier_dynamics.h).
constexpr int kGlacierGrids = 80;               // a glacier grid check of the start-up (cell without code, no glacier)
constexpr int kGlacierParameters = 80;          // firn_levels.., GMBEvalDay.., VAscaling.. of "[ice_firn]" unreadable
constexpr int kGlacierInSeveralSubbasins = 84;  // cells of one glacier code in more than one subbasin

// Lakes and the river order of the unsaturated zone (unsatzone/unsatzon_lakes.cpp).
constexpr int kLakeWithoutPondUse = 215;     // lakes of the lake section on while the soil-water model's ponding is off
constexpr int kUnsatLakeInitMethod = 215;    // a soil-water lake initialisation method other than 1 or 2
constexpr int kRiverOrderWithTracers = 1150; // tracers together with river-link cells solved in river order


// Control-point files of the unsaturated zone and the groundwater model (frame/point_files.h).
constexpr int kPointFileCreate = 62;         // a point file cannot be created for its header line
constexpr int kPointFileAppend = 65;         // a point file cannot be opened for appending its records

// Tracers of the unsaturated zone (unsatzone/unsatzon_tracers.cpp).
constexpr int kTracerPointFile = 65;         // a tracer point file cannot be created for its header line

// Special output (output/special_output.h).
constexpr int kSpecialOutputText = 104;          // a missing key or brace in its rule text, or the control file ends inside a block
constexpr int kSpecialOutputCoordinates = 1006;  // the x and y coordinates of an entity differ in number
constexpr int kSpecialOutputLevels = 1007;       // an entity's level count differs from its point count
constexpr int kSpecialOutputCreate = 1007;       // a special output file cannot be created
constexpr int kSpecialOutputPoint = 1008;        // a point outside the grid
constexpr int kSpecialOutputAppend = 65;         // a special output file cannot be opened for appending

// Data assimilation (output/dataassim.h).
constexpr int kAssimilationListFile = 1200;      // a grid list or observation file cannot be opened
constexpr int kAssimilationGrid = 1210;          // a grid rule's target grid is not in the GridTable, or an observed value outside its domain
constexpr int kAssimilationLiquidGrid = 1211;    // the split without the liquid snow storage grid
constexpr int kAssimilationSolidGrid = 1212;     // the split without the solid snow storage grid
constexpr int kAssimilationGlacierGrid = 1214;   // the weighing without the total snow on glacier or the glacierized share grid
constexpr int kAssimilationGlacierSolid = 1215;  // the weighing without the solid snow on glacier grid
constexpr int kAssimilationGlacierLiquid = 1216; // the weighing without the liquid snow on glacier grid
constexpr int kAssimilationReservoir = 1220;     // a reservoir rule's reservoir missing, without a level/volume table, or an unknown format
constexpr int kAssimilationRule = 1299;          // a missing key or brace in a rule, or an unreadable observation file

// Channel routing (routing/abfluss.h).
constexpr int kRoutingEndOfFile = 38;        // the control file ends inside the routing descriptions
constexpr int kRoutingLineTooLong = 40;      // a routing description line of 2399 characters or more
constexpr int kRoutingCode = 41;             // a subbasin, tributary or descriptor code not in the zone grid, or a tributary equal to its subbasin
constexpr int kRoutingInflow = 42;           // an inflow code outside 1..inflow count, or an unknown inflow mode
constexpr int kObservedDischarge = 203;      // the observed-discharge file cannot be analysed or read
constexpr int kRoutingNoRunoff = 43;         // the routing is on but no runoff input reaches it
constexpr int kAbstractionPairedTwice = 300;   // a second internal abstraction for one internal inflow
constexpr int kAbstractionSameStretch = 301;   // an internal abstraction and its internal inflow in one description
constexpr int kInflowWithoutAbstraction = 302; // an internal inflow that no internal abstraction feeds
constexpr int kAbstractionWithoutInflow = 303; // an internal abstraction that feeds no internal inflow
constexpr int kInflowFileDate = 36;          // an inflow file's row date differs from the routing step's
constexpr int kRoutingFileOpen = 37;         // an inflow or abstraction file cannot be opened
constexpr int kRoutingFileSearch = 38;       // an inflow or abstraction file lacks the start row, start date or columns
constexpr int kInflowFileEnded = 39;         // an inflow file ends before the run
constexpr int kAbstractionMode = 44;         // an unknown abstraction mode word
constexpr int kAbstractionAppend = 65;       // an abstraction file cannot be opened for appending its rows
constexpr int kRoutingOnlyInput = 1400;      // routing only: the runoff statistics of a former run cannot be opened or read
constexpr int kRoutingOnlyColumns = 1410;    // routing only: the runoff statistics' columns are not the subbasins + 1
constexpr int kRoutingStateOpen = 64;        // the state file cannot be opened for reading the routing section
constexpr int kRoutingStateContent = 71;     // no routing section in the state file, or a block unlike the routing network
constexpr int kRoutingStateMismatch = 72;    // a stored value of the routing section unlike the control file
constexpr int kRoutingOnlyStart = 1420;      // routing only: the start date is not in the runoff statistics
constexpr int kRoutingOnlyRowDate = 1430;    // routing only: a row of the runoff statistics is not one model step after the row before
constexpr int kRoutingOnlyValue = 1440;      // routing only: a runoff value that is no finite number
constexpr int kRuleSectionMissing = 34;      // a rule section of a reservoir or abstraction is not in the control file
constexpr int kReservoirEntry = 35;          // an "SP" entry lacks "file", "V0" or "C0", or holds a value no reservoir allows
constexpr int kReservoirFileCreate = 37;     // a reservoir file cannot be created for its header
constexpr int kReservoirFileAppend = 65;     // a reservoir file cannot be opened for appending its rows
constexpr int kRuleSection = 105;            // a rule section's first line is not numbers, it ends inside its rows, or a reservoir table has one row
constexpr int kConnectionParameters = 29;    // a HydraulicConnection block lacks a key or its closing "}"
constexpr int kConnectionTarget = 106;       // a HydraulicConnection's TargetReservoir is no reservoir of the run
constexpr int kLakeTops = 213;               // a lake cell's DEM + MAXPOND differs from the first cell's by more than 0.01 m
constexpr int kLakeSubbasin = 224;           // a lake cell lies outside the routing subbasin of its reservoir
constexpr int kLakeTableFile = 225;          // the level-volume table file of a lake cannot be opened for writing
constexpr int kLakeWithoutCells = 107;       // a lake code that no cell of the lake grid carries

// Soil sealing (lateral/siltingup.h).
constexpr int kSealingWithGlaciers = 2;      // glacier grids present together with the soil sealing
constexpr int kSealingBlockOpen = 400;       // no "{" after "SiltingUpExpressions"
constexpr int kSealingBlockClose = 401;      // no "}" after the "{" of the expression block
constexpr int kSealingNoExpressions = 402;   // no expression block with a ";"
constexpr int kSealingExpression = 403;      // a user expression fails for a cell

// Surface routing (lateral/surfrout.h).
constexpr int kSurfaceRoutingSettings = 10;  // a flow method outside 1..6, or the readgrid value not read
constexpr int kSurfaceRoutingGlaciers = 2;   // glacier grids in the grid table while surface routing is on

// Soil model of orvanvco64 (topmodel/bodenmod.h).
constexpr int kSoilModelSubbasinTable = 10;  // the subbasin table of "[soil_model]": an unknown code, an unreadable or infinite value, Tkorr not above 0
constexpr int kSoilModelRecession = 1;       // a recession parameter m not above 0
constexpr int kSoilModelLog = 5;             // "modell.log" cannot be opened for the flow-time distribution
constexpr int kSoilModelCapillary = 55;      // the exchange with the saturated zone would divide by 1 - SSP = 0
constexpr int kSoilModelCapacity = 216;      // a soil cell whose available soil moisture is not above 0
constexpr int kSoilStateOpen = 64;           // the storage-content file cannot be opened for reading
constexpr int kSoilStateContent = 71;        // no "[soil_model]" section, or a stored value unlike the control file
constexpr int kInfiltrationWithoutSoil = 47;  // the infiltration model switched on while the soil model is off

}  // namespace err
