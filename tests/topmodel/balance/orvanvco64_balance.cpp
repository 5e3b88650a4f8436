// orvanvco64_balance: the real program entry and application of orvanvco64
// with a step observer that keeps the water balance of the soil model; for
// the tests only (tests/cases/e2e/example_topmodel_test.cpp).
//
//   orvanvco64_balance <control file>... [-diagfile:<file>] [-diaglevel:<level>]
//
// Per subbasin s of the soil model, with w the weight of a cell (its
// relative area) and W the weight of the subbasin (the sum of its cells'
// w), summed over the steps:
//   input    sum of w * a * WI, the water input of the step after snow and
//            interception, before the infiltration step (a the share of
//            the cell it is of: the open share beside a dynamic glacier,
//            else 1), over the soil
//            cells and the cells without soil (ice and lake cells: their
//            input runs off directly) but those of a lake the routing
//            models, and
//            W times the glacier runoff the snow model hands to a subbasin
//            with ice cells (mm over the subbasin)
//   ET       sum of w * nFK * (SB after the soil step - SB after the real
//            evapotranspiration)
//   runoff   W * Qg
//   storage  sum over the cells of w * (SB * nFK + SBia * nFKia + SUZ + SIF)
//            + W * QD * e / (1 - e) + Ws * (QBB * eB / (1 - eB) - S̄)
//            + the sums of the travel-time zones 2..maxzeit,
//            e = exp(-dt / k_ELS_QD), eB = exp(-dt / k_ELS_QBB), Ws the
//            weight of the soil cells (the saturated zone lies under them);
//            taken after the start-up (at the first step, before the soil
//            model runs) and after the last step.
// Lake and glacier cells (the soil model's) hold no soil water and no
// saturated zone: they are left out of ET and storage, the cells of a lake
// the routing models out of the input too (what falls on them is the lake's).
// The residual is input - ET - runoff - (storage at the end - storage at
// the start). After a run that ended with 0 it prints, per control file,
// one line per subbasin and one for the basin (the sums over the
// subbasins), every value in mm over the area (the sums divided by W)
// with 17 significant digits:
//   subbasin 1 weight 620 input <mm> ET <mm> runoff <mm> storage_change <mm>
//     residual <mm> relative_residual <residual / input>
//   basin weight 1240 input ...
// The exit status is the program's.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/modappli.h"
#include "app/program_entry.h"
#include "topmodel/bodenmod.h"

namespace {

struct Sums {
    double input = 0.0;
    double et = 0.0;
    double runoff = 0.0;
    double startStorage = 0.0;
    double endStorage = 0.0;
};

class BalanceObserver : public topmodel::StepObserver {
public:
    explicit BalanceObserver(std::string controlFile) : control(std::move(controlFile)) {}

    void AfterSnowAndInterception(const bodenmodellklasse* soil, const ModelDate& /*date*/) override
    {
        if (soil == nullptr) return;
        if (steps == 0) Start(*soil);
        const double* const* wi = soil->WaterInput();
        for (const bodenmodellklasse::Cell& cell : soil->SoilCells()) {
            if (cell.routedLake) continue;
            const double share = soil->InputShare(cell.row, cell.column);
            sums[Rank(cell)].input += soil->CellWeight(cell.row, cell.column) * share * wi[cell.row][cell.column];
        }
    }

    void AfterSoilModel(const bodenmodellklasse* soil, const ModelDate& /*date*/) override
    {
        if (soil == nullptr) return;
        const double* const* sb = soil->SoilStorage();
        const std::vector<bodenmodellklasse::Cell>& cells = soil->SoilCells();
        for (std::size_t i = 0; i < cells.size(); ++i) soilStorageBeforeEt[i] = sb[cells[i].row][cells[i].column];
        const SoilSubbasinState& state = soil->Subbasins();
        for (std::size_t s = 1; s < sums.size() && !state.glacier.empty(); ++s) {
            sums[s].input += weights[s] * state.glacierRunoff[s];
        }
    }

    void AfterRealEtr(const bodenmodellklasse* soil, const ModelDate& /*date*/) override
    {
        if (soil == nullptr) return;
        const double* const* sb = soil->SoilStorage();
        const double* const* nFK = soil->AvailableSoilMoisture();
        const std::vector<bodenmodellklasse::Cell>& cells = soil->SoilCells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int r = cells[i].row;
            const int c = cells[i].column;
            if (soil->IsLakeCell(r, c) || soil->IsGlacierCell(r, c)) continue;
            sums[Rank(cells[i])].et += soil->CellWeight(r, c) * nFK[r][c] * (soilStorageBeforeEt[i] - sb[r][c]);
        }
        for (std::size_t s = 1; s < sums.size(); ++s) {
            sums[s].runoff += weights[s] * soil->SubbasinRunoff(static_cast<int>(s));
        }
        Storage(*soil, &Sums::endStorage);
        ++steps;
    }

    // The balance lines (nothing when the soil model never ran).
    void Print() const
    {
        if (steps == 0) return;
        std::printf("water balance of the soil model, %s, %ld steps [mm over the area]\n", control.c_str(), steps);
        Sums basin;
        double basinWeight = 0.0;
        for (std::size_t s = 1; s < sums.size(); ++s) {
            PrintLine("subbasin " + std::to_string(codes[s]), weights[s], sums[s]);
            basin.input += sums[s].input;
            basin.et += sums[s].et;
            basin.runoff += sums[s].runoff;
            basin.startStorage += sums[s].startStorage;
            basin.endStorage += sums[s].endStorage;
            basinWeight += weights[s];
        }
        PrintLine("basin", basinWeight, basin);
    }

private:
    static std::size_t Rank(const bodenmodellklasse::Cell& cell) { return static_cast<std::size_t>(cell.rank); }
    static bool IsSoil(const bodenmodellklasse& soil, const bodenmodellklasse::Cell& cell)
    {
        return !soil.IsLakeCell(cell.row, cell.column) && !soil.IsGlacierCell(cell.row, cell.column);
    }

    void Start(const bodenmodellklasse& soil)
    {
        const std::size_t n = static_cast<std::size_t>(soil.GetSubbasinCount());
        sums.assign(n + 1, Sums{});
        weights.assign(n + 1, 0.0);
        soilWeights.assign(n + 1, 0.0);
        codes.assign(n + 1, 0);
        for (std::size_t s = 1; s <= n; ++s) codes[s] = static_cast<int>(soil.Parameters().codes[s]);
        for (const bodenmodellklasse::Cell& cell : soil.SoilCells()) {
            weights[Rank(cell)] += soil.CellWeight(cell.row, cell.column);
            if (IsSoil(soil, cell)) soilWeights[Rank(cell)] += soil.CellWeight(cell.row, cell.column);
        }
        soilStorageBeforeEt.assign(soil.SoilCells().size(), 0.0);
        Storage(soil, &Sums::startStorage);
    }

    // The water the soil model holds per subbasin into `field` of its sums.
    void Storage(const bodenmodellklasse& soil, double Sums::*field)
    {
        const double* const* sb = soil.SoilStorage();
        const double* const* nFK = soil.AvailableSoilMoisture();
        const double* const* sbia = soil.InactiveMoisture();
        const double* const* nFKia = soil.InactiveCapacity();
        const double* const* suz = soil.DrainageStorage();
        const double* const* sif = soil.InterflowStorage();
        for (std::size_t s = 1; s < sums.size(); ++s) sums[s].*field = 0.0;
        for (const bodenmodellklasse::Cell& cell : soil.SoilCells()) {
            const int r = cell.row;
            const int c = cell.column;
            if (!IsSoil(soil, cell)) continue;
            sums[Rank(cell)].*field += soil.CellWeight(r, c) *
                                       (sb[r][c] * nFK[r][c] + sbia[r][c] * nFKia[r][c] + suz[r][c] + sif[r][c]);
        }
        const double dt = soil.StepMinutes();
        const SoilSubbasinParameters& p = soil.Parameters();
        const SoilSubbasinState& state = soil.Subbasins();
        for (std::size_t s = 1; s < sums.size(); ++s) {
            const double e = std::exp(-dt / p.k_ELS_QD[s]);
            const double eB = std::exp(-dt / p.k_ELS_QBB[s]);
            sums[s].*field += weights[s] * soil.SurfaceRunoff()[s] * e / (1.0 - e) +
                              soilWeights[s] * (state.delayedBaseflow[s] * eB / (1.0 - eB) - state.meanDeficit[s]);
            const int rank = static_cast<int>(s);
            for (int z = 2; z <= soil.ZoneCount(rank); ++z) {
                sums[s].*field += soil.Zones(rank)[static_cast<std::size_t>(z)].sx;
            }
        }
    }

    static void PrintLine(const std::string& name, double weight, const Sums& sums)
    {
        const double change = sums.endStorage - sums.startStorage;
        const double residual = sums.input - sums.et - sums.runoff - change;
        std::printf("%s weight %.17g input %.17g ET %.17g runoff %.17g storage_change %.17g residual %.17g "
                    "relative_residual %.17g\n",
                    name.c_str(), weight, sums.input / weight, sums.et / weight, sums.runoff / weight,
                    change / weight, residual / weight, residual / sums.input);
    }

    std::string control;
    long steps = 0;
    std::vector<Sums> sums;        // ranks 1..n
    std::vector<double> weights;   // W per rank
    std::vector<double> soilWeights;  // Ws per rank
    std::vector<int> codes;        // subbasin code per rank
    std::vector<double> soilStorageBeforeEt;  // per cell of SoilCells()
};

}  // namespace

int main(int argc, char** argv)
{
    const CommandLineOptions options = ParseCommandLine(argc, argv, topmodel::Program().knowsModeAndDumpOptions);
    std::vector<std::string> controlFiles;
    for (int i = 1; i < argc; ++i) {
        if (IsControlFileArgument(options, i, argv[i], false)) controlFiles.emplace_back(argv[i]);
    }
    std::vector<std::unique_ptr<BalanceObserver>> observers;
    const ApplicationFactory make = [&]() -> std::unique_ptr<ApplicationInterface> {
        const std::size_t index = observers.size();
        observers.push_back(std::make_unique<BalanceObserver>(index < controlFiles.size() ? controlFiles[index] : ""));
        auto application = std::make_unique<topmodel::ModellApplication>();
        application->SetStepObserver(observers.back().get());
        return application;
    };
    const int status = OrvanMain(argc, argv, topmodel::Program(), make);
    if (status == 0) {
        for (const auto& observer : observers) observer->Print();
    }
    return status;
}
