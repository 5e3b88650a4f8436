/*
 * Tests a solved column for implausible water contents, temperatures and base flow, mends what
 * failed, and turns a kept record into a file name, a binary image and a text image. A record must
 * go through Prepare before it is filled and encoded, and the same layout must serve all these
 * calls, since the heat and snow arrays exist only where its flags are set. TestColumnForDump only
 * reads the column; its tags go into the file name and tell RepairColumn which quantities to
 * change. RepairColumn works in place on the arrays behind the check's pointers.
 */
#include "unsatzone/column_dump.h"

#include <algorithm>
#include <sstream>

#include "frame/dump_files.h"

namespace unsatkernels {

namespace {

// Contents and temperatures at or below this limit count as missing, so a layer holding -9999
// passes the range checks.
constexpr double kNodataLimit = -9998.9;
constexpr double kThetaTolerance = 0.001;
constexpr double kBaseflowLimit = 10.0;
constexpr double kTemperatureLimit = 70.0;
constexpr double kSpike = 0.001;

// Whether t lies more than kSpike above (sign 1) or below (sign -1) each
// of the values; a NaN on either side is not beyond (the repair).
bool Beyond(double t, const double* values, int count, double sign) noexcept
{
    for (int i = 0; i < count; ++i) {
        // One value within the margin settles it: t = 5 against 4.9995 and 1 is not beyond, as 5 -
        // 4.9995 is only 0.0005. With sign -1 the same test asks whether t lies below.
        if (!(sign * (t - values[i]) > kSpike)) return false;
    }
    return count > 0;
}

// The check's form of Beyond: a comparison with a NaN on either side counts
// as beyond, so that a NaN fails the check.
bool SpikeFails(double t, const double* values, int count, double sign) noexcept
{
    for (int i = 0; i < count; ++i) {
        if (sign * (t - values[i]) <= kSpike) return false;
    }
    return count > 0;
}

// The comparison values of layer k: P_k, the upper neighbour(s), the lower
// ones where layer k + 1 exists; returns their count.
int Neighbours(const ColumnDumpCheck& c, int k, bool top, double upper, double* values) noexcept
{
    // Yields at most five values (P_k, two above, two below), which is the size of the callers'
    // buffers; a further comparison value needs larger buffers there.
    int count = 0;
    values[count++] = c.P[k];
    // The top layer has a boundary temperature above it instead of a layer, so P and T at k - 1
    // are not read for it.
    if (top) {
        values[count++] = upper;
    } else {
        values[count++] = c.P[k - 1];
        values[count++] = c.T[k - 1];
    }
    if (k < c.n) {
        values[count++] = c.P[k + 1];
        values[count++] = c.T[k + 1];
    }
    return count;
}

}  // namespace

// Must add up exactly what EncodeColumnDump writes, block by block; a field added there needs its
// bytes here. Example: m = 0, n = 1, L = 1 without heat and snow has 2 levels, giving 4 + 24 + 16
// + 224 = 268 bytes up to the columns and 48 after them, 316 in all.
std::size_t ColumnDumpBytes(const ColumnDumpLayout& l) noexcept
{
    const std::size_t levels = static_cast<std::size_t>(l.Levels());
    const std::size_t L = static_cast<std::size_t>(l.landuseLayers);
    std::size_t bytes = 4 + 3 * 8 + (L + 1) * 8 + ColumnDumpRecord::kColumnArrays * levels * 8;
    if (l.heat) bytes += ColumnDumpRecord::kHeatArrays * levels * 8 + 8;
    if (l.snow) bytes += ColumnDumpRecord::kSnowStacks * static_cast<std::size_t>(l.m + 1) * 8 + 4 * 8;
    bytes += 4 + L * 8 + 4 * 4 + 2 * 8 + 4;
    if (l.heat) bytes += 8 + 4 + 8 + 8;
    return bytes;
}

// Process 0 with a failed temperature in layer 3 at row 12, column 7, step 2 gives
// MPI_0_heat(3)_dump_row_12_col_7_substep_2_ followed by the date stamp. Snow layers show their
// zero or negative index, as in theta(-1)_.
std::string ColumnDumpBaseName(int process, const ColumnDumpTags& tags, int row, int column, int step,
                               const ModelDate& date)
{
    std::string name = "MPI_" + std::to_string(process) + "_";
    const auto tag = [&](const char* label, int layer) {
        name.append(label).append("(").append(std::to_string(layer)).append(")_");
    };
    if (tags.heat) tag("heat", tags.heatLayer);
    if (tags.theta) tag("theta", tags.thetaLayer);
    if (tags.baseflow) name += "dgw_";
    if (tags.snow) tag("thetasnow", tags.snowLayer);
    name.append("dump_row_").append(std::to_string(row)).append("_col_").append(std::to_string(column));
    name.append("_substep_").append(std::to_string(step)).append("_").append(DumpDateStamp(date));
    return name;
}

// Sizes the arrays and sets them to 0; the scalar members keep their values. Arrays of a part that
// is switched off become empty, so they must not be indexed unless the layout has that part.
void ColumnDumpRecord::Prepare(const ColumnDumpLayout& l)
{
    const std::size_t levels = static_cast<std::size_t>(l.Levels());
    const std::size_t snowLevelCount = static_cast<std::size_t>(l.m) + 1;
    transpiration.assign(static_cast<std::size_t>(l.landuseLayers) + 1, 0.0);
    columns.assign(kColumnArrays, LayerArray(levels, 0.0));
    heat.assign(l.heat ? kHeatArrays : 0, LayerArray(levels, 0.0));
    snowLevels.assign(l.snow ? kSnowStacks : 0, std::vector<double>(snowLevelCount, 0.0));
    landuse.assign(static_cast<std::size_t>(l.landuseLayers), 0.0);
    currentTheta.assign(levels, 0.0);
    currentHeat.assign(l.heat ? kHeatCapacity + 1 : 0, LayerArray(levels, 0.0));
    currentSnow.assign(l.snow ? kSnowStacks : 0, std::vector<double>(snowLevelCount, 0.0));
}

std::string EncodeColumnDump(const ColumnDumpRecord& r, const ColumnDumpLayout& l)
{
    DumpBytes b;
    b.Int32(r.rootLayers);
    b.Double(r.meanSuction);
    b.Double(r.inflowRate);
    b.Double(r.baseflow);
    b.Doubles(r.transpiration.data(), r.transpiration.size());
    // The arrays go out in enum order, so reordering ColumnArray, HeatArray or SnowStack changes
    // the file format.
    for (const LayerArray& a : r.columns) b.Doubles(a.data(), a.size());
    if (l.heat) {
        for (const LayerArray& a : r.heat) b.Doubles(a.data(), a.size());
        b.Double(r.heatStepLength);
    }
    if (l.snow) {
        for (const auto& s : r.snowLevels) b.Doubles(s.data(), s.size());
        b.Doubles(r.snowValues, 4);
    }
    b.Int32(r.soilEntry);
    b.Doubles(r.landuse.data(), r.landuse.size());
    b.Int32(r.date.hour);
    b.Int32(r.date.day);
    b.Int32(r.date.month);
    b.Int32(r.date.year);
    b.Double(r.steps);
    b.Double(r.stepLength);
    b.Int32(r.topIndex);
    if (l.heat) {
        b.Double(r.heatSteps);
        b.Int32(r.heatRatio);
        b.Double(r.airTemperature);
        b.Double(r.surfaceTemperature);
    }
    return std::move(b.Bytes());
}

std::string ColumnDumpText(const ColumnDumpRecord& r, const ColumnDumpLayout& l)
{
    std::ostringstream out;
    out << "this file contains some values in human readabel format for layered snow model and heat transfer model\n";
    const auto line = [&](const char* label, const double* values, std::size_t count) {
        out << label;
        for (std::size_t i = 0; i < count; ++i) out << values[i] << "\t";
        out << "\n";
    };
    const std::size_t m = static_cast<std::size_t>(l.m);
    if (l.snow) {
        // Levels 1..m of each stack; the stacks in this order.
        struct SnowLine {
            ColumnDumpRecord::SnowStack stack;
            const char* current;
            const char* record;
        };
        // Each row names its stack by enum, so the text order is independent of the binary one:
        // thickness comes before density here and after it there.
        constexpr SnowLine kSnowLines[] = {
            {ColumnDumpRecord::kSnowSolid, "     swes ", "dump.swes "},
            {ColumnDumpRecord::kSnowLiquid, "     swel ", "dump.swel "},
            {ColumnDumpRecord::kSnowThickness, "     thickSnow ", "dump.thickSnow "},
            {ColumnDumpRecord::kSnowDensity, "     densSnow ", "dump.densSnow "},
        };
        for (const SnowLine& s : kSnowLines) {
            line(s.current, r.currentSnow[s.stack].data() + 1, m);
            line(s.record, r.snowLevels[s.stack].data() + 1, m);
        }
    }
    if (l.heat) {
        // Layers 1-m..n: element 0 (level -m) is left out.
        const std::size_t layers = static_cast<std::size_t>(l.m + l.n);
        // With m = 2 and n = 3 the arrays hold 6 elements; the 5 printed from element 1 on are
        // layers -1..3.
        line("     theta_sl ", r.currentTheta.data() + 1, layers);
        line("dump.theta_sl ", r.columns[ColumnDumpRecord::kTheta].data() + 1, layers);
        struct HeatLine {
            ColumnDumpRecord::HeatArray array;
            const char* current;
            const char* record;
        };
        // The current values are kept only up to kHeatCapacity, so a line for a later HeatArray
        // would need Prepare to size currentHeat for it.
        constexpr HeatLine kHeatLines[] = {
            {ColumnDumpRecord::kLiquid, "     SE_sl ", "dump.SE_sl "},
            {ColumnDumpRecord::kTemperature, "     temper_sl ", "dump.temper_sl "},
            {ColumnDumpRecord::kLambda, "     lambda_sl ", "dump.lambda_sl "},
            {ColumnDumpRecord::kLatent, "     dEOverdT_sl ", "dump.dEOverdT_sl "},
            {ColumnDumpRecord::kHeatCapacity, "     heatcap_sl ", "dump.heatcap_sl "},
        };
        for (const HeatLine& h : kHeatLines) {
            line(h.current, r.currentHeat[h.array].data() + 1, layers);
            line(h.record, r.heat[h.array].data() + 1, layers);
        }
        line("    Tsurf ", &r.currentSurfaceTemperature, 1);
        line("dump.Tsurf ", &r.surfaceTemperature, 1);
    }
    return out.str();
}

ColumnDumpTags TestColumnForDump(const ColumnDumpCheck& c) noexcept
{
    // Every test states what passes and fails on its negation: a NaN in a
    // value compared fails it, so that a column gone NaN is dumped.
    ColumnDumpTags tags;
    if (!(*c.baseflow >= -kBaseflowLimit && *c.baseflow <= kBaseflowLimit)) tags.baseflow = true;
    for (int k = 1 - c.m; k <= c.n; ++k) {
        const double t = c.theta[k];
        // With a saturated content of 0.4, a content of 0.4005 passes and 0.402 fails.
        const bool passes = t <= kNodataLimit || (t >= 0.0 && t <= c.thetaSat[k] + kThetaTolerance);
        if (!passes) {
            tags.theta = true;
            tags.thetaLayer = k;
            break;
        }
    }
    if (c.m >= 2) {
        // Starts at the second snow layer because each layer is judged with the one above it: for
        // m = 3, k runs over -1 and 0, and layer -2 is only read as a neighbour.
        for (int k = 2 - c.m; k <= 0; ++k) {
            if (!(c.theta[k - 1] <= 0.0 || c.theta[k] > kNodataLimit)) {
                tags.snow = true;
                tags.snowLayer = k;
                break;
            }
        }
    }
    if (c.T != nullptr) {
        double values[5];
        for (int k = 1 - c.m; k <= c.n; ++k) {
            const double t = c.T[k];
            // A NaN is not caught by this skip and fails the range test below.
            if (t <= kNodataLimit) continue;
            bool failed = !(t >= -kTemperatureLimit && t <= kTemperatureLimit);
            if (!failed) {
                const int count = Neighbours(c, k, k == c.top + 1, c.nfSurface, values);
                // Only a value outside the whole span of its comparison values is a spike: 3
                // between neighbours at 1 and 4 passes, however far it moved in the step.
                failed = SpikeFails(t, values, count, 1.0) || SpikeFails(t, values, count, -1.0);
            }
            if (failed) {
                tags.heat = true;
                tags.heatLayer = k;
                break;
            }
        }
    }
    return tags;
}

// Uses only the flags, not the layer indices: the test stops at the first failing layer, while the
// repair walks all soil layers, as further ones may have failed too.
void RepairColumn(const ColumnDumpCheck& c, const ColumnDumpTags& failed) noexcept
{
    // A NaN compares false against both bounds and stays as it is, here and in the branches below.
    if (failed.baseflow) *c.baseflow = std::clamp(*c.baseflow, -kBaseflowLimit, kBaseflowLimit);
    if (failed.theta) {
        for (int k = 1; k <= c.n; ++k) {
            if (c.theta[k] < 0.0) {
                c.theta[k] = 0.0;
            } else if (c.theta[k] > c.thetaSat[k] + kThetaTolerance) {
                c.theta[k] = c.thetaSat[k];
            }
        }
    }
    if (failed.heat && c.T != nullptr) {
        double values[5];
        for (int k = 1; k <= c.n; ++k) {
            double& t = c.T[k];
            if (t < -kTemperatureLimit) {
                t = -kTemperatureLimit;
                // A temperature set to a limit is not flattened as well; the next layer down then
                // compares itself with that limit value.
                continue;
            }
            if (t > kTemperatureLimit) {
                t = kTemperatureLimit;
                continue;
            }
            // Going downward, T at k - 1 is already repaired while T at k + 1 is still the
            // solver's value, so the loop direction affects the result.
            const int count = Neighbours(c, k, k == 1, c.nfAir, values);
            if (Beyond(t, values, count, 1.0)) {
                // T = 9 among 1, 2 and 1.5 becomes 2. No NaN can reach the search for the extreme,
                // because Beyond is false as soon as one is among the values.
                t = *std::max_element(values, values + count);
            } else if (Beyond(t, values, count, -1.0)) {
                t = *std::min_element(values, values + count);
            }
        }
    }
}

}  // namespace unsatkernels
