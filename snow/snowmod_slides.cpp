// Snow slides of the slide methods (6, 7, 8, 9, 12, 14): the input grids,
// the slide grids registered at start-up (largest deposit, elevation order,
// input, mobile and deposited mass) and the slides at the end of a step.
// The physics is in snow/snow_slide_kernels.h.
#include <string>

#include "frame/grid_names.h"
#include "snow/snow_slide_kernels.h"
#include "snow/snowmod.h"

namespace {

constexpr const char* kMaxDeposition = "max_deposition";  // [mm] largest deposit per step
constexpr const char* kElevOrderRow = "elev_order_row";
constexpr const char* kElevOrderCol = "elev_order_col";
constexpr const char* kInputMass = "input_mass";    // [mm/step]
constexpr const char* kMobileMass = "mobile_mass";  // [mm/step]
constexpr const char* kDeposition = "deposition";   // [mm/step]
constexpr const char* kSlideFraction = "slidefraction";  // followed by 1..4

snowslide::SlideParameters SlideParametersOf(const SnowParameters& s)
{
    snowslide::SlideParameters p;
    p.maxDepositionSlope = s.maxDepositionSlope;
    p.maxDepositionFactor = s.maxDepositionFactor;
    p.minSlideSlope = s.minSlideSlope;
    p.slideMassFrac = s.slideMassFrac;
    return p;
}

}  // namespace

void schneemodellklasse::BindSlideInputs()
{
    for (std::size_t k = 0; k < inputs.slideFraction.size(); ++k) {
        const std::string name = kSlideFraction + std::to_string(k + 1);
        inputs.slideFraction[k] = (*gridTable)[RequireGrid(name)].data;
    }
    inputs.slopeAngle = (*gridTable)[RequireGrid(gridname::kSlopeAngle)].data;
}

void schneemodellklasse::CreateSlideGrids()
{
    double** zones = zoneGrid != nullptr ? zoneGrid : (*gridTable)[1].data;
    const snowslide::SlideParameters p = SlideParametersOf(parameters);

    // A "max_deposition" given as an input grid is taken as it is.
    if (!BindIfPresent(SnowGrid::MaxDeposition, kMaxDeposition)) {
        Grid2D largest = matrix(1, nrows, 0, ncols, 0);
        snowslide::ComputeMaxDeposition(nrows, ncols, nodata, zones, inputs.slopeAngle, p, largest.rows());
        Register(SnowGrid::MaxDeposition, {"", kMaxDeposition, 0}, std::move(largest));
    }
    Grid2D orderRow = matrix(1, nrows, 0, ncols, 0);
    Grid2D orderCol = matrix(1, nrows, 0, ncols, 0);
    snowslide::ComputeElevationOrder(nrows, ncols, nodata, zones, inputs.elevation, orderRow.rows(), orderCol.rows());
    Register(SnowGrid::ElevOrderRow, {"", kElevOrderRow, 0}, std::move(orderRow));
    Register(SnowGrid::ElevOrderCol, {"", kElevOrderCol, 0}, std::move(orderCol));

    const auto made = [&](SnowGrid grid, const char* gridName, SnowOutput o) {
        const SnowGridOutput& file = parameters.outputs[static_cast<std::size_t>(o)];
        Register(grid, {file.name, gridName, file.code}, ZoneGridFill(0.0));
    };
    made(SnowGrid::InputMass, kInputMass, SnowOutput::InputMass);
    made(SnowGrid::MobileMass, kMobileMass, SnowOutput::MobileMass);
    made(SnowGrid::Deposition, kDeposition, SnowOutput::Deposition);
}

// Slides run on the calling thread: the elevation order decides where the
// snow ends up. Not with hydrologic response units, whose cells are not
// neighbours in the landscape.
void schneemodellklasse::MoveSlides()
{
    if (!traits.slides || hruInUse) return;
    snowslide::SlideGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = nodata;
    g.rowExtents = rowExtents;
    g.zone = zoneGrid != nullptr ? zoneGrid : (*gridTable)[1].data;
    g.slope = inputs.slopeAngle;
    for (std::size_t k = 0; k < inputs.slideFraction.size(); ++k) g.fraction[k] = inputs.slideFraction[k];
    g.maxDeposition = Grid(SnowGrid::MaxDeposition);
    g.relativeArea = relCellArea;
    g.orderRow = Grid(SnowGrid::ElevOrderRow);
    g.orderCol = Grid(SnowGrid::ElevOrderCol);
    g.total = Grid(SnowGrid::SnowStorageTotal);
    g.solid = Grid(SnowGrid::SnowstorageSolid);
    g.liquid = Grid(SnowGrid::SnowstorageLiquid);
    g.inputMass = Grid(SnowGrid::InputMass);
    g.mobileMass = Grid(SnowGrid::MobileMass);
    g.deposition = Grid(SnowGrid::Deposition);
    // Only dynamic glaciers keep snow on the glacier part of a cell; there
    // the slides take from and give to that part by the glacierized share.
    if (const DynamicGlaciers& dynamic = glaciers.Dynamic(); dynamic.IsActive()) {
        g.glacierFraction = dynamic.Field().fraction;
        g.glacierTotal = dynamic.Snow().totalOnGlacier;
        g.glacierSolid = dynamic.Snow().solidOnGlacier;
        g.glacierLiquid = dynamic.Snow().liquidOnGlacier;
    }
    g.tracers = tracerBooks.slides.data();
    g.tracerCount = static_cast<int>(tracerBooks.slides.size());
    snowslide::MoveSnowSlides(g, SlideParametersOf(parameters));
}
