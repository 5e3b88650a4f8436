/*
 * Derives a regular grid from scattered station coordinates, in steps that feed one another. The
 * orientation step estimates by how many degrees the station rows are tilted. The spacing step
 * measures mean gaps along x and y, and its result must exist before the last two steps, which
 * take it as input. One of these assigns surrounding stations to each model cell, the other sorts
 * the stations into columns of equal length and copies them into a row and column mesh. Stations
 * are numbered from 1 throughout, and 0 means no station.
 */
#include "meteo/station_mesh.h"

#include <array>
#include <cmath>
#include <deque>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

namespace meteo {

namespace {

// The orientation works with this value of pi throughout.
constexpr double kPi = 3.14159265359;
// "No neighbour yet" for squared distances and spacings.
constexpr double kNone = -9999.0;
// A mutual neighbour wins only when more than this factor nearer (squared).
constexpr double kMutualPreference = 1.01;
// Direction bins of 10 degrees over 180 degrees.
constexpr int kBins = 18;
// Slopes closer to 0 than this [deg] leave the frame unrotated.
constexpr double kSmallestSlope = 0.001;
// Returned with every slope that is not negligible; it is not derived from the stations.
constexpr double kMeshRatio = 0.995;
// Per-station spacings above this count toward the mean.
constexpr double kCountedSpacing = -1000.0;

}  // namespace

// Lets each station point at a near neighbour, bins these directions and averages the fullest bin.
// Rows and columns of a grid differ by 90 degrees, so either can supply the slope. Without any
// neighbour, as with fewer than two stations, the default orientation is returned.
MeshOrientation FindMeshOrientation(std::span<const double> x, std::span<const double> y)
{
    const int n = static_cast<int>(x.size());
    const auto X = [&](int i) { return x[static_cast<size_t>(i - 1)]; };
    const auto Y = [&](int i) { return y[static_cast<size_t>(i - 1)]; };

    // 1. Neighbours, in file order: a station's choice is seen by the later
    // stations' scans.
    std::vector<int> neighbour(static_cast<size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        double best = kNone;
        int chosen = 0;
        int candidate = 0;
        double candidateDistance = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double dx = X(j) - X(i);
            const double dy = Y(j) - Y(i);
            const double d2 = dx * dx + dy * dy;
            if (best == kNone || d2 < best) {
                candidate = j;
                candidateDistance = d2;
                // A station j that already points at i is noted as candidate but does not lower
                // best, so the scan goes on looking for a partner that adds a new direction.
                if (neighbour[static_cast<size_t>(j)] != i) {
                    best = d2;
                    chosen = j;
                }
            }
        }
        // With best 400, a mutual candidate at 390 is taken (1.01 * 390 = 393.9), one at 398 is
        // not (401.98). If best is still -9999 the first test fails and the station keeps 0: of
        // two stations, only the first gets a neighbour.
        if (best > 0.0 && best > kMutualPreference * candidateDistance) chosen = candidate;
        neighbour[static_cast<size_t>(i)] = chosen;
    }

    // 2. Directions folded into [-90, 90] degrees, binned by 10 degrees
    // (bin k holds [10k - 5, 10k + 5) modulo 180).
    std::vector<double> direction(static_cast<size_t>(n) + 1, 0.0);
    // Stations without a neighbour stay at -1, which no dominant bin can equal.
    std::vector<int> bin(static_cast<size_t>(n) + 1, -1);
    std::array<int, kBins> count{};
    for (int i = 1; i <= n; ++i) {
        const int j = neighbour[static_cast<size_t>(i)];
        if (j == 0) continue;
        double phi = std::atan2(Y(j) - Y(i), X(j) - X(i));
        if (phi > kPi / 2.0) {
            phi -= kPi;
        } else if (phi < -kPi / 2.0) {
            phi += kPi;
        }
        const double f = phi * 180.0 / kPi;
        // Adding 365 makes the angle positive and shifts the bin edges by 5 degrees. Both 3 and -3
        // land in bin 0, -12 gives 353, then 35 and so bin 17, and 90 and -90 both give bin 9.
        const int b = static_cast<int>(std::fmod(f + 365.0, 360.0) / 10.0) % kBins;
        direction[static_cast<size_t>(i)] = f;
        bin[static_cast<size_t>(i)] = b;
        ++count[static_cast<size_t>(b)];
    }

    // 3. Mean direction of the first fullest bin.
    int dominant = 0;
    for (int b = 1; b < kBins; ++b) {
        if (count[static_cast<size_t>(b)] > count[static_cast<size_t>(dominant)]) dominant = b;
    }
    double sum = 0.0;
    int contributing = 0;
    for (int i = 1; i <= n; ++i) {
        if (bin[static_cast<size_t>(i)] != dominant) continue;
        // Opposite directions must agree before averaging: -90 and 90 both become 90. In bin 0, -3
        // becomes 177 and is brought back to -3, otherwise its mean with 3 would be 90 instead of
        // 0.
        double g = std::fmod(direction[static_cast<size_t>(i)] + 360.0, 180.0);
        if (dominant == 0 && g > 5.0) g -= 180.0;
        if (10.0 * dominant - 5.0 <= g && g <= 10.0 * dominant + 5.0) {
            sum += g;
            ++contributing;
        }
    }

    // 4. Slope and ratio.
    if (contributing == 0) return {};
    double slope = sum / contributing;
    // A mean taken along the columns is turned into a row slope: 88 becomes -2.
    if (slope > 45.0) slope -= 90.0;
    if (std::fabs(slope) > kSmallestSlope) return {slope, kMeshRatio};
    return {};
}

// For each station, finds the nearest one towards larger x and the nearest towards larger y, then
// averages each kind. Looking one way only leaves stations at the far edge without a value, and
// these do not count: x at 0, 100 and 300 on one line gives (100 + 200) / 2 = 150.
StationSpacings MeasureStationSpacings(const MeshStations& stations) noexcept
{
    const int n = stations.Count();
    double horizontalSum = 0.0;
    double verticalSum = 0.0;
    int horizontalCount = 0;
    int verticalCount = 0;
    for (int i = 1; i <= n; ++i) {
        double horizontal = kNone;
        double vertical = kNone;
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double dx = stations.X(j) - stations.X(i);
            const double dy = stations.Y(j) - stations.Y(i);
            const double d = std::sqrt(dx * dx + dy * dy);
            // The larger offset decides the direction; an exact diagonal counts as horizontal.
            // Stations at the same place fail both sign tests and are ignored.
            if (std::fabs(dy) > std::fabs(dx)) {
                if (dy > 0.0 && (vertical == kNone || d < vertical)) vertical = d;
            } else if (dx > 0.0 && (horizontal == kNone || d < horizontal)) {
                horizontal = d;
            }
        }
        if (horizontal > kCountedSpacing) {
            horizontalSum += horizontal;
            ++horizontalCount;
        }
        if (vertical > kCountedSpacing) {
            verticalSum += vertical;
            ++verticalCount;
        }
    }
    StationSpacings spacings;
    // With nothing counted, the member keeps its default, which also avoids a division by zero.
    if (horizontalCount > 0) spacings.horizontal = horizontalSum / horizontalCount;
    if (verticalCount > 0) spacings.vertical = verticalSum / verticalCount;
    return spacings;
}

StationSpacings ComputeStationDistances(DiagStream& log, const MeshStations& stations)
{
    log << "calculating average horizontal and vertical distance to the next station..." << kEndEntry;
    const StationSpacings spacings = MeasureStationSpacings(stations);
    log << "avg. horizontal distance: " << spacings.horizontal << " m" << kEndEntry;
    log << "avg. vertical   distance: " << spacings.vertical << " m" << kEndEntry;
    return spacings;
}

// An empty row range or no columns gives no cells; without the test, a negative row count would
// turn into a huge size. Rows 5 to 8 with 10 columns give 40 cells.
LookupStations::LookupStations(int64_t firstRow, int64_t lastRow, int ncols)
    : firstRow_(firstRow),
      ncols_(ncols),
      cells_(lastRow >= firstRow && ncols > 0 ? static_cast<size_t>(lastRow - firstRow + 1) * static_cast<size_t>(ncols)
                                              : 0)
{
}

LookupStations ChooseLookupStations(DiagStream& log, const MeshStations& stations, const StationSpacings& spacings,
                                    const MeshCells& cells)
{
    LookupStations lookup(cells.firstRow, cells.lastRow, cells.ncols);
    log << "choosing look-up-stations...";
    for (int64_t r = cells.firstRow; r <= cells.lastRow; ++r) {
        const RowExtent extent = cells.extents[r];
        for (int c = extent.firstColumn; c <= extent.lastColumn; ++c) {
            // Cells skipped here or by the region test keep their default entry. A null region
            // grid means that no cell is left out by rank.
            if (cells.zone[r][c] == cells.nodata) continue;
            if (cells.processRegions != nullptr && cells.processRegions[r][c] != cells.processRank) continue;
            lookup.At(r, c) = FindMeshCorners(stations, spacings, cells.x[r][c], cells.y[r][c]);
        }
        log << ".";
    }
    log << kEndEntry;
    return lookup;
}

// y_ and station_ take their size from x_, so x_ must be declared before them in the class.
StationMesh::StationMesh(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      x_(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0),
      y_(x_.size(), 0.0),
      station_(x_.size(), 0)
{
}

void StationMesh::Set(int row, int column, double x, double y, int station)
{
    const size_t k = Offset(row, column);
    x_[k] = x;
    y_[k] = y;
    station_[k] = station;
}

// Takes the leftmost free station, follows its neighbours down and up to form a column, and
// repeats until none is free. Columns therefore come out ordered by the x of their starting
// stations.
StationMesh BuildStationMesh(DiagStream& log, const MeshStations& stations, const StationSpacings& spacings)
{
    const int n = stations.Count();
    std::vector<char> used(static_cast<size_t>(n) + 1, 0);
    // Rejecting 0 and used stations ends each walk, even one that leads back to its own column,
    // and keeps a station from entering two columns.
    const auto isFree = [&](int station) { return station != 0 && used[static_cast<size_t>(station)] == 0; };

    // Each column from the largest to the smallest y'.
    std::vector<std::deque<int>> columns;
    for (;;) {
        int start = 0;
        for (int i = 1; i <= n; ++i) {
            if (isFree(i) && (start == 0 || stations.X(i) < stations.X(start))) start = i;
        }
        if (start == 0) break;
        used[static_cast<size_t>(start)] = 1;
        std::deque<int> column{start};
        for (int s = StationBelow(stations, spacings, start); isFree(s); s = StationBelow(stations, spacings, s)) {
            used[static_cast<size_t>(s)] = 1;
            column.push_back(s);
        }
        for (int s = StationAbove(stations, spacings, start); isFree(s); s = StationAbove(stations, spacings, s)) {
            used[static_cast<size_t>(s)] = 1;
            column.push_front(s);
        }
        columns.push_back(std::move(column));
    }

    for (const std::deque<int>& column : columns) {
        // The copy below reads as many entries from every column as the first one has, so the
        // lengths must agree. Columns of 3, 3 and 1 stations are fatal.
        if (column.size() != columns.front().size()) {
            fatal(log, err::kStationMeshColumns,
                  "Error converting the station coordinates into a grid:\nThe actual version of Orvan-NRX accepts only "
                  "station meshs\nwith an equal number of more or less equally spaced stations\nin each column, whereas "
                  "the total number of both, rows \nand columns, are each virtually unlimited\n");
        }
    }

    // Without stations there is no first column to ask, and the mesh becomes 0 by 0.
    const int meshRows = columns.empty() ? 0 : static_cast<int>(columns.front().size());
    StationMesh mesh(meshRows, static_cast<int>(columns.size()));
    for (int c = 1; c <= mesh.Columns(); ++c) {
        const std::deque<int>& column = columns[static_cast<size_t>(c - 1)];
        for (int r = 1; r <= meshRows; ++r) {
            const int s = column[static_cast<size_t>(r - 1)];
            mesh.Set(r, c, stations.X(s), stations.Y(s), s);
        }
    }
    return mesh;
}

}  // namespace meteo
