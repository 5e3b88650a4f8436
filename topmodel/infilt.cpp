#include "topmodel/infilt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "frame/checked_name_code.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/c_file.h"
#include "frame/model_error.h"
#include "frame/state_file.h"
#include "tables/soil_table.h"
#include "topmodel/bodenmod_kernels.h"

namespace {

constexpr const char* kSourceName = "infilt";
constexpr const char* kExcessGrid = "infiltration_excess";
constexpr const char* kSaturationGrid = "infiltration_saturation";
constexpr const char* kStatisticText = "Infiltrationueberschuss in mm je Zone  ";
// The label of the saturation flags in the soil model's state section.
constexpr const char* kSaturationLabel = "SATM";

FreeEntryRule FreeEntry()
{
    FreeEntryRule rule;
    rule.by = FreeEntryBy::GridName;
    rule.text = "ERROR: no free grid in memeory at ";
    rule.fatal = false;
    return rule;
}

}  // namespace

infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& common, const std::string& moduleName)
    : bodenmodellklasse(common, common.routingOnly ? std::string() : moduleName), name(moduleName)
{
    try {
        if (log != nullptr) *log << "initialisieren " << name << kEndEntry;
        // A handle of its own: the soil model closed its file.
        ControlFile file;
        std::string rest;
        file.Open(log, controlFileName);
        file.SeekSection(log, "[" + name + "]", SectionLookup::Required);
        file.ReadChecked(log, infiltrationSwitch, ValueDomain::WholeNumber(),
                         "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ", name, rest,
                         "flow control parameter");
        if (!IsActive() && infiltrationSwitch == 1) {
            if (log == nullptr) throw ModelError{err::kInfiltrationWithoutSoil};
            fatalWithPrefix(*log, "ERROR: ", err::kInfiltrationWithoutSoil,
                            "------------ Fehler in der Steuerdatei! ----------------\n",
                            "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n",
                            "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n",
                            "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n",
                            "abgearbeitet werden. Ende...");
        }
        if (common.routingOnly || !IsActive()) infiltrationSwitch = 0;
        if (infiltrationSwitch != 0) {
            if (log != nullptr) {
                *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
            }
            // The interval divides the day into steps: above 0, at most a
            // day; a value outside stops with the step's own code.
            const ValueDomain stepDomain = ValueDomain::Positive().AndAtMost(1440.0);
            double interval = 0.0;
            file.ReadCheckedAfter(
                log, interval, stepDomain, "Intervall fuer ", name, rest,
                [&](double value) {
                    CheckedValue(log, err::kTimeStepTooShort,
                                 ValuePlace{file.ControlPlaceFile(), file.CurrentSection()}, "time interval", value,
                                 stepDomain);
                },
                "time interval");
            // The soil step runs at this interval (its conversions were
            // made with it already).
            timeStep = interval;
            stepsPerDay = 1440.0 / interval;
            file.ReadValue(log, "%s", excessFile, "Name des Infiltrations-Ueberschuss-Grids fuer ", name, rest);
            file.ReadChecked(log, excessCode, ValueDomain::WholeNumber(), "Writegrid INFEX in ", name, rest);
            ReadNameAndCode(file, log, statisticsFile, statisticsCode, ValueDomain::WholeNumber(), "Name des INFEXstatfiles fuer ",
                            name, rest);
            file.ReadValue(log, "%s", saturationFile, "Name des Saettigungs-Merker-Grids fuer ", name, rest);
            file.ReadChecked(log, saturationCode, ValueDomain::WholeNumber(), "Writegrid Satt-Merker in ", name, rest);
            // P splits the rest of the water input: a share.
            file.ReadChecked(log, macroporeShare, ValueDomain::Fraction(), "Durch Makroporen versickernder Anteil P fuer ",
                             name, rest, "P");
            fillablePorosity = (*gridTable)[RequireGrid(gridname::kFillablePorosity)].data;

            const CellView view = Cells();
            const CellMask onZones{view.subbasins, nullptr, nullptr};
            const FreeEntryRule rule = FreeEntry();
            const OwnedGrid infex =
                OwnGrid({excessFile, kExcessGrid, excessCode}, GridFill{0.0, nodata, onZones, 1, 0}, rule);
            const OwnedGrid satm =
                OwnGrid({saturationFile, kSaturationGrid, saturationCode}, GridFill{0.0, nodata, onZones, 1, 0}, rule);
            excess = infex.data;
            excessIndex = infex.index;
            saturation = satm.data;
            saturationIndex = satm.index;

            statistic = OpenZoneStatistic(statisticsRecords, statisticsFile, statisticsCode, 5, name, kStatisticText,
                                          {view.ranking->records.data(), view.ranking->zoneCount});
        }
        file.Close(log);
        // Switched on, it takes the soil cells' water input ahead of the
        // soil step (and books it).
        inputTakenAhead = infiltrationSwitch == 1;
        if (infiltrationSwitch != 0) {
            CheckSuctions();
            // A run going on from its own state: the fronts saturated at
            // its end, when the section holds them.
            if (GetReadFlag() == 1) ReadSaturation();
        }
    } catch (const ModelError&) {
        // The grids must not stay in the table of a failed object.
        ReleaseOwn();
        Release();
        throw;
    } catch (...) {
        ReleaseOwn();
        Release();
        throw ModelError{err::kForeignException};
    }
}

infiltrationsmodellklasse::~infiltrationsmodellklasse() { ReleaseOwn(); }

void infiltrationsmodellklasse::ReleaseOwn()
{
    if (statistic) {
        statistic->Release();
        statistic.reset();
    }
    if (excessIndex > 0) ReleaseOwnGrid(excessIndex);
    if (saturationIndex > 0) ReleaseOwnGrid(saturationIndex);
    excessIndex = saturationIndex = 0;
    excess = saturation = nullptr;
}

void infiltrationsmodellklasse::RunTimeStep(const ModelDate& date)
{
    if (infiltrationSwitch == 1) InfiltrationStep(date);
    bodenmodellklasse::RunTimeStep(date);
}

void infiltrationsmodellklasse::InfiltrationStep(const ModelDate& date)
{
    SetCurrentStepDate(date);
    if (log != nullptr && outputInterval > 0) {
        const long long shifted = static_cast<long long>(date.hour) + static_cast<long long>(minToIntEndHours);
        if (outputInterval == 1 || shifted % outputInterval == 0) {
            char line[64];
            std::snprintf(line, sizeof line, " %lld.%lld.%lld %lld. h (time of meteo data)",
                          static_cast<long long>(date.day), static_cast<long long>(date.month),
                          static_cast<long long>(date.year), static_cast<long long>(date.hour));
            char head[32];
            std::snprintf(head, sizeof head, "%20s", "");
            // The name may be longer than the column: then it is written whole.
            const std::size_t pad = name.size() < 20 ? 20 - name.size() : 0;
            *log << std::string_view(head, pad) << name << line << kEndEntry;
        }
    }
    statistic->NewRow();
    const CellView view = Cells();
    double** wi = WaterInput();
    const std::vector<double**>& rootDepth = *view.rootDepth;
    // The cells of a subbasin in row order: one serial pass, the same
    // result for any thread count.
    for (const Cell& cell : *view.cells) {
        const int r = cell.row;
        const int c = cell.column;
        // Glacier and lake cells take no water into a soil: no excess, the
        // water input stays as it is.
        if (IsGlacierCell(r, c) || IsLakeCell(r, c)) {
            excess[r][c] = 0.0;
            saturation[r][c] = 0.0;
        } else {
            double rd = rootDepth[1][r][c];
            for (std::size_t layer = 2; layer < rootDepth.size(); ++layer) rd = std::max(rd, rootDepth[layer][r][c]);
            const double thetaD = view.soilTable[static_cast<std::size_t>(view.soilTypes[r][c])].mSBminusFCap;
            const double nf = topmodel::FillablePorosity(view.deficit[r][c], view.drainageStorage[r][c], thetaD,
                                                         view.soilStorage[r][c], view.availableSoilMoisture[r][c], rd);
            fillablePorosity[r][c] = nf;
            const double suction = view.soilTable[static_cast<std::size_t>(view.soilTypes[r][c])].suction;
            // The soil's input over the whole cell (beside a dynamic glacier
            // the open share's water): what stays of it is the soil step's.
            const double input = InputShare(r, c) * wi[r][c];
            BookWaterInput(r, c, input);
            const topmodel::InfiltrationResult out = topmodel::InfiltrationCellStep(
                input, view.conductivity[r][c], nf, suction, macroporeShare, saturation[r][c]);
            excess[r][c] = out.excess;
            wi[r][c] = out.waterInput;
            saturation[r][c] = out.saturated;
        }
        statistic->AddCell(r, c, cell.rank, excess[r][c], 1.0);
    }
    statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    WriteStatisticGrids(excessIndex, 1, 0);
    WriteStatisticGrids(saturationIndex, 1, 0);
}

// The suction enters the storage suction of the wetting front: a negative
// one would pull water out of the soil.
void infiltrationsmodellklasse::CheckSuctions() const
{
    const CellView view = Cells();
    for (const Cell& cell : *view.cells) {
        const int r = cell.row;
        const int c = cell.column;
        if (IsGlacierCell(r, c) || IsLakeCell(r, c)) continue;
        const SoilTableEntry& soil = view.soilTable[static_cast<std::size_t>(view.soilTypes[r][c])];
        if (soil.suction >= 0.0 && std::isfinite(soil.suction)) continue;
        fatal(log, err::kTableEntry, "soil table entry ", soil.code, " (", soil.name, "): the suction ", soil.suction,
              " of ", name, " must be 0 or more (soil cell at row ", r, ", column ", c, ")");
    }
}

void infiltrationsmodellklasse::ReadSaturation()
{
    const std::string path = StorageContentPath();
    CFile file = OpenCFile(path, "rt");
    if (!file) fatal(log, err::kSoilStateOpen, "error opening storage content file ", path);
    if (statefile::FindHeaderLine(file.get(), "soil_model")) ReadCellLines(file.get(), kSaturationLabel, saturation, 0.0, 1.0);
    CloseCFile(file);
}

void infiltrationsmodellklasse::WriteMoreCellLines(std::FILE* file)
{
    if (infiltrationSwitch != 0 && saturation != nullptr) WriteCellLines(file, kSaturationLabel, saturation);
}

void infiltrationsmodellklasse::FlushStatistics()
{
    if (infiltrationSwitch > 0 && statistic) statistic->Flush();
    bodenmodellklasse::FlushStatistics();
}

void infiltrationsmodellklasse::DeleteModule()
{
    if (infiltrationSwitch > 0) ReleaseOwn();
    bodenmodellklasse::DeleteModule();
}
