#include "unsatzone/unsatzon.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "frame/checked_name_code.h"
#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"

namespace {

constexpr const char* kSourceName = "unsatzon";

// Labels of the statistics lines of "[unsatzon_model]" (a file name and a
// statistics code each), in the order of UnsatzonStatistic.
constexpr std::array<const char*, kStatisticCount> kStatisticLabels = {
    "name of the QDRAINstatfiles in ", "name of the GWSTANDstatfiles in ", "name of the GWNstatfiles in ",
    "name of the SB_1_statfiles in ",  "name of the SB_2_statfiles in ",   "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",  "name of the PONDstatfiles in ",    "name of the QDstatfiles in ",
    "name of the QIstatfiles in ",     "name of the QBstatfiles in ",      "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",   "name of the GWEXstatfiles in ",    "name of the MACROstatfiles in ",
    "name of the INFILTstatfiles in ",
};

// Labels of the grid and stack lines (name, then write code), in the order
// of UnsatzonGridOutput.
struct NameAndCodeLabels {
    const char* name;
    const char* code;
};
constexpr std::array<NameAndCodeLabels, kGridOutputCount> kGridLabels = {{
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "},
}};

constexpr std::array<const char*, kPointFileCount> kPointFileLabels = {
    "Name of the Qbottom-file in ", "Name of the Theta-file in ",      "Name of the hhyd-file in ",
    "Name of the Otherdata file in ", "Name of the etr-detail file in ", "Name of the interflow file in ",
};

// Appended to the messages of the subbasin table.
constexpr const char* kSubbasinHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
constexpr const char* kSubbasinErrorHead = "\n-----------------error------------\n";

double Unchanged(double value) { return value; }

// ------------------------------------------------------------ [unsatzon_model]

// A statistics line, "<file> <code>"; nothing reads the rest of the line.
void ReadStatisticLine(modelobject& m, NamedOutput& output, const char* label)
{
    std::string rest;
    ReadNameAndCode(m.GetControlFile(), m.GetLog(), output.name, output.code, ValueDomain::WholeNumber(), label,
                    m.GetModuleName(), rest);
}

// The section's values from the methods to the point files.
void ReadModelSection(modelobject& m, UnsatzonModelParameters& p)
{
    m.ReadChecked(p.methodeRead, " methode of ", ValueDomain::WholeNumber());
    m.ReadChecked(p.surfaceWaterInteraction, " surface water interaction parameter of ", ValueDomain::WholeNumber());
    m.ReadChecked(p.pondParameter, " pond parameter of ", ValueDomain::WholeNumber());
    m.ReadChecked(p.drainageParameter, " drainage parameter of ", ValueDomain::WholeNumber());
    m.ReadChecked(p.clayParameter, " clay parameter ", ValueDomain::WholeNumber());
    m.ReadChecked(p.kSatClay, " k_sat. for clay  ", ValueDomain::NotNegative());
    m.ReadChecked(p.iniGwLevel, " ini_gw_level  ", ValueDomain::Finite());
    for (std::size_t i = 0; i < kStatisticCount; ++i) ReadStatisticLine(m, p.statistics[i], kStatisticLabels[i]);
    for (std::size_t i = 0; i < kGridOutputCount; ++i) {
        m.ReadValue("%s", p.grids[i].name, kGridLabels[i].name);
        m.ReadChecked(p.grids[i].code, kGridLabels[i].code, ValueDomain::WholeNumber());
    }
    m.ReadTwoChecked(p.controlRow, p.controlColumn, "control_row/column for control point in ",
                     ValueDomain::WholeNumber(), "control point row and column");
    for (std::size_t i = 0; i < kPointFileCount; ++i) m.ReadValue("%s", p.pointFiles[i], kPointFileLabels[i]);
}

// "methode": its number as read, 2 or 3 (91 otherwise).
UnsatzonMethod ParseMethod(const modelobject& m, int code)
{
    for (const UnsatzonMethod method : {UnsatzonMethod::FixedStep, UnsatzonMethod::DynamicStep}) {
        if (code == static_cast<int>(method)) return method;
    }
    fatal(m.GetLog(), err::kUnsatzonMethod, "in modul ", m.GetModuleName(), ":\n", "invalid method (", code, ")\n",
          "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for Finite Differences with "
          "dynamically calculated timestep\n");
}

[[noreturn]] void SubbasinTableError(const modelobject& m, const std::string& what, bool extraLineEnd)
{
    fatal(m.GetLog(), err::kSubbasinTable, kSubbasinErrorHead, what, kSubbasinHelp, extraLineEnd ? "\n" : "");
}

// Where the subbasin table's values are refused: the control file and its
// section.
ValuePlace SubbasinPlace(modelobject& m, const std::string& file)
{
    return {file, m.GetControlFile().CurrentSection()};
}

// The row of codes: read until the largest zone code; the ranks listed.
// Codes are read as numbers, so that "nan", "2.5" or "1e30" are refused by
// name instead of cut short.
std::vector<int> ReadSubbasinCodes(modelobject& m, const SubmodelZoneRanking& ranking)
{
    std::vector<int> readRanks;
    const std::string& name = m.GetModuleName();
    const std::string file = m.GetControlFile().ControlPlaceFile();
    const int highest = ranking.highestCode;
    int lastCode = 0;
    int code = 0;
    bool first = true;
    do {
        double read = 0.0;
        if (m.GetControlFile().ScanNumber(read) != 1) {
            SubbasinTableError(m, "error reading code[" + std::to_string(lastCode) + "] for " + name, false);
        }
        code = CheckedWhole<int>(m.GetLog(), err::kSubbasinTable, SubbasinPlace(m, file), "code", read,
                                 ValueDomain::WholeNumber());
        const bool known = code > 0 && code <= highest && ranking.codeToIndex[static_cast<std::size_t>(code)] > 0;
        if (!known) {
            SubbasinTableError(m,
                               "error! there is no code " + std::to_string(code) + " (from " +
                                   m.GetControlFileName() + ") for a subbasin in " + name,
                               false);
        }
        int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
        // The first column serves the smallest subbasin and, by copying,
        // every one up to the first listed code.
        if (first && rank != 1) rank = 1;
        first = false;
        readRanks.push_back(rank);
        lastCode = code;
    } while (code != highest);
    m.GetControlFile().SkipRestOfLine();
    return readRanks;
}

// What a row's values must be: their domain and, for kelsqlat, not 0.
struct SubbasinValueRule {
    ValueDomain domain;
    bool zeroRefused = false;
};

// The recession constants: a value below 0.001 h stands for 0.06 min, so
// every finite number has a meaning.
constexpr SubbasinValueRule kRecessionRule{ValueDomain::Finite()};
// Channel network density and QB-Red.Faktor (the base flow at the
// surface): factors of a flow out of the soil, not below 0.
constexpr SubbasinValueRule kNotNegativeRule{ValueDomain::NotNegative()};
// SnowRunoff_fraction: the share of snowmelt that runs off directly.
constexpr SubbasinValueRule kFractionRule{ValueDomain::Fraction()};
// kelsqlat: 0 would make the base flow infinite at the surface; a negative
// value gives QB-Red.Faktor at every depth.
constexpr SubbasinValueRule kKelsqlatRule{ValueDomain::Finite(), true};

// One row of values: a number for every listed rank, the others copied from
// the rank below.
void ReadSubbasinRow(modelobject& m, const SubmodelZoneRanking& ranking, const std::vector<bool>& isReadRank,
                     const char* label, std::vector<double>& values, double (*convert)(double), bool extraLineEnd,
                     const SubbasinValueRule& rule)
{
    const std::string file = m.GetControlFile().ControlPlaceFile();
    for (int r = 1; r <= ranking.zoneCount; ++r) {
        const std::size_t i = static_cast<std::size_t>(r);
        if (!isReadRank[i]) {
            values[i] = values[i - 1];
            continue;
        }
        double value = 0.0;
        const int code = static_cast<int>(ranking.records[i].zoneCode);
        if (m.GetControlFile().ScanNumber(value) != 1) {
            SubbasinTableError(m,
                               std::string("error reading ") + label + "[" + std::to_string(code) + "] for " +
                                   m.GetModuleName(),
                               extraLineEnd);
        }
        const std::string key = std::string(label) + "[" + std::to_string(code) + "]";
        if (rule.zeroRefused && value == 0.0) {
            RefuseValue(m.GetLog(), err::kSubbasinTable, SubbasinPlace(m, file), key, NumberText(value),
                        DescribeDomain(rule.domain) +
                            " other than 0 (a negative value: base flow QB-Red.Faktor at every depth)");
        }
        values[i] = convert(CheckedValue(m.GetLog(), err::kSubbasinTable, SubbasinPlace(m, file), key, value,
                                         rule.domain));
    }
    m.GetControlFile().SkipRestOfLine();
}

void ReadSubbasinTable(modelobject& m, const SubmodelZoneRanking& ranking, SubbasinParameters& subbasins)
{
    const int count = ranking.zoneCount;
    subbasins.Resize(count);
    std::vector<bool> isReadRank(static_cast<std::size_t>(count) + 1, false);
    for (const int rank : ReadSubbasinCodes(m, ranking)) isReadRank[static_cast<std::size_t>(rank)] = true;

    ReadSubbasinRow(m, ranking, isReadRank, "kelsqd", subbasins.kelsqd, RecessionMinutes, false, kRecessionRule);
    ReadSubbasinRow(m, ranking, isReadRank, "kelsqi", subbasins.kelsqi, RecessionMinutes, false, kRecessionRule);
    ReadSubbasinRow(m, ranking, isReadRank, "channel network density", subbasins.channelDensity, Unchanged, false,
                    kNotNegativeRule);
    ReadSubbasinRow(m, ranking, isReadRank, "kelsqlat", subbasins.inverseKelsqlat, InverseKelsqlat, false,
                    kKelsqlatRule);
    ReadSubbasinRow(m, ranking, isReadRank, "QB-Red.Faktor", subbasins.baseflowReduction, Unchanged, true,
                    kNotNegativeRule);
    ReadSubbasinRow(m, ranking, isReadRank, "SnowRunoff_fraction", subbasins.snowRunoffFraction, Unchanged, false,
                    kFractionRule);
    for (int r = 1; r <= count; ++r) {
        subbasins.codes[static_cast<std::size_t>(r)] = ranking.records[static_cast<std::size_t>(r)].zoneCode;
    }
}

// readgrid, the storage content file ("_<process>" appended) and, for the
// dynamic time step, its values.
void ReadStorageSettings(modelobject& m, UnsatzonModelParameters& p, int processRank)
{
    m.ReadChecked(p.readgrid, "read control parameter for storage grids for ", ValueDomain::WholeNumber());
    m.ReadValue("%s", p.storageFile, "name of the storage content file ");
    if (p.methode == UnsatzonMethod::DynamicStep) {
        m.ReadChecked(p.dParameterMinStep, "minimum dynamic time step in secounds ", ValueDomain::Positive());
        ReadStatisticLine(m, p.substepsStatistic, "name of the SUBSTEPSstatfiles in ");
        m.ReadValue("%s", p.substepsGrid.name, "name of SUBSTEPS-Grids for ");
        m.ReadChecked(p.substepsGrid.code, "Writegrid SUBSTEPS-Grid in   ", ValueDomain::WholeNumber());
    }
    p.storageFile.push_back('_');
    p.storageFile += std::to_string(processRank);
}

void ReopenControlFile(modelobject& m)
{
    m.CloseControlFile();
    m.OpenControlFile();
}

// "[unsatzon_tuning]" (optional): its lines up to the first blank one.
void ReadTuning(modelobject& m, SolverTuning& tuning)
{
    if (!m.SeekSection("[unsatzon_tuning]", SectionLookup::Optional)) return;
    std::string line;
    while (m.GetControlFile().ReadFullLine(line) && ApplyTuningLine(line, tuning)) {
    }
}

// n_lu: every multilayer type has the same number of layers; 1 without
// multilayer land use.
int LanduseLayerCount(const MultilayerLanduseEntry* multilayerTable)
{
    if (multilayerTable == nullptr || multilayerTable[0].code < 1) return 1;
    return multilayerTable[1].layerCount;
}

// The layer count of soil-table entry 1 (0 without a soil table).
int FirstSoilEntryLayerCount(const SoilTableEntry* soilTable, int soilEntries)
{
    if (soilTable == nullptr || soilEntries < 1) return 0;
    return soilTable[1].layers;
}

}  // namespace

unsatzonmodellklasse::unsatzonmodellklasse(const ModelSettings& settings, const std::string& name,
                                           RiverLinkLists& links, int subStepCount, UnsatzonStartup startup)
    : UnsaturatedZoneContract(settings.log, settings.statisticsRegistry, settings.statisticsRegistryCapacity, name,
                              settings, subStepCount, true),
      common(settings),
      surfaceWater(*this, links)
{
    // Tables handed in; the defaults of every value are those of the members.
    landuseTable = settings.landuseTable;
    if (settings.soilTable.Exists()) {
        const SoilTableEntry* first = settings.soilTable.entries + 1;
        ownSoilTable.assign(1, SoilTableEntry{});
        ownSoilTable.insert(ownSoilTable.end(), first, first + settings.soilTable.count);
        soilTable = ownSoilTable.data();
        soilEntries = settings.soilTable.count;
        maxSoilLayers = settings.soilTable.maxLayers;
    }
    irrigationTable = settings.irrigationTable;
    multilayerTable = settings.multilayerTable;

    if (settings.routingOnly && moduleSwitch != 0) {
        // Routing only: the model does not run, but its state-read switch
        // and state file name serve the routing's state.
        ranking = RankZones();
        ReadModelSection(*this, parameters);
        parameters.methode = ParseMethod(*this, parameters.methodeRead);
        ReadSubbasinTable(*this, ranking, subbasins);
        ReadStorageSettings(*this, parameters, processRank);
        readFlag = parameters.readgrid;
        moduleSwitch = 0;
        CloseControlFile();
    }
    if (moduleSwitch == 0) return;

    try {
        if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;

        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) {
            processRegionGrid = (*gridTable)[index].data;
        }

        landuseLayerCount = LanduseLayerCount(multilayerTable);
        layerGrids.assign(static_cast<std::size_t>(landuseLayerCount) + 1, LanduseLayerGrids{});

        ranking = RankZones();
        ownRanking = {ranking.codeToIndex.data(), ranking.records.data(), ranking.zoneCount, ranking.highestCode};

        ReadModelSection(*this, parameters);
        for (std::string& file : parameters.pointFiles) PrependDirectory(outputDirectory, file);
        controlPoint.Check(parameters.controlRow, parameters.controlColumn);
        parameters.methode = ParseMethod(*this, parameters.methodeRead);
        ReadSubbasinTable(*this, ranking, subbasins);
        ReadStorageSettings(*this, parameters, processRank);
        readFlag = parameters.readgrid;

        ReopenControlFile(*this);
        heat.ReadSection();
        ReopenControlFile(*this);
        arcVeg.ReadSection(heat.IsActive(), landuseTable != nullptr ? landuseTable[0].code : 0,
                           FirstSoilEntryLayerCount(soilTable, soilEntries));
        ReopenControlFile(*this);
        ReadTuning(*this, tuning);
        CloseControlFile();
        heat.ReadPermafrost();

        const bool grids = startup != UnsatzonStartup::SectionsOnly;
        if (grids) SetUpGridsAndState();
        featureTag = FeatureTag(FindGrid(gridname::kFlowTimes, false) > 0, irrigationTable != nullptr,
                                parameters.surfaceWaterInteraction, parameters.Drainage(), parameters.Clay(),
                                parameters.Ponding());
        heat.CompleteSoilTable(soilTable, soilEntries);
        if (grids) FinishStartState();
        layeredSnow.ReadSection(heat.IsActive());
        if (layeredSnow.IsActive()) {
            layeredSnow.ReadProperties(heat.Parameters());
            if (grids) {
                layeredSnow.InitGrids(Cells(), geodeticHeads, parameters.readgrid == 1 || parameters.readgrid == 3,
                                      heat.IsActive(), stateInputs);
                heat.ExtendLiquidShareForSnow(Cells(), layerCount, layeredSnow.Grids().m);
            }
        }
    } catch (const ModelError&) {
        // A constructor that throws runs no destructor: the grid table must
        // not keep pointers into the grids of this object.
        ReleaseGrids();
        throw;
    } catch (...) {
        ReleaseGrids();
        throw ModelError{err::kForeignException};
    }
}

void unsatzonmodellklasse::SetDumpOptions(int mode, int close, int repair, long maxFiles)
{
    dumpMode.SetOptions(mode, close, repair, maxFiles);
}

std::optional<std::string> unsatzonmodellklasse::GetStorageFileName()
{
    // Switched off, the name is read only for a routing-only run.
    if (!IsActive() && parameters.storageFile.empty()) return std::nullopt;
    return parameters.storageFile;
}
