// The interpolation step of orvanvzo64 against a plain kernel of the same
// arithmetic, on one case: 1000 x 1000 cells of 100 m (a few outside the
// zone grid), 50 stations, two inputs each hourly step --
//   precipitation  method 1, IDW weight 2, maximum distance 60 km;
//   temperature    method 10, inversion bounds 1200 and 2500 m, a fixed
//                  lapse rate above the upper one (-0.0065 K/m);
// no statistics file, the grids written once at the end (write code 3, in
// double precision). bench/interpolation_step.sh runs it:
//
//   interpolation_step --write <folder> <steps>
//       writes the case's grids, station files and sections into a folder
//       that make_example_basin --meteo made (its control file is edited:
//       the model time, the two inputs, no standard grids);
//   interpolation_step --run <folder> <steps>
//       after orvanvzo64 ran the folder: times <steps> steps of the kernel
//       (OMP_NUM_THREADS threads), prints "kernel ms per step: <ms>", and
//       compares the last step's grids with the model's out/precipitation.grd
//       and out/temperature.grd bit for bit (exit 1 when they differ).
//
// The kernel: flat arrays, OpenMP over rows, the stations outer and the
// cells of a row inner, the per-cell sums in arrays of the row, a mask in
// place of every skip (picked on the bits, meteo::SelectedBits, so that
// the loop runs in vector instructions), plain divisions; the regression
// of method 10 is fitted once per step by the model's own fit (50
// stations, no cell work).
// Built with the other benchmarks (-DORVAN_BENCHMARKS=ON); it has its own
// main, so the benchmark library's is not linked in.
#include <omp.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/meteoint_kernels.h"

namespace {

constexpr int kSize = 1000;  // rows and columns
constexpr int kStations = 50;
constexpr double kCellSize = 100.0;  // [m]
constexpr double kXll = 3500000.0;   // [m]
constexpr double kYll = 5500000.0;   // [m]
constexpr double kGridNodata = -9999.0;
constexpr double kBound = 9999.0;           // station nodata value
constexpr double kMaxDistance = 60000.0;    // [m]
constexpr double kUpperLapseRate = -0.0065; // [K/m]
const meteo::RegressionControl kControl{1200.0, 2500.0, 100.0, 0, 50.0, kUpperLapseRate};

// Deterministic numbers in [0, 1).
struct Random {
    uint32_t seed = 12345u;
    double Next()
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    }
};

double Elevation(int row, int column) { return 200.0 + 2.0 * ((row * 7 + column * 13) % 1000); }
bool Outside(int row, int column) { return (row + column) % 97 == 0; }

// The stations on a jittered 7 x 7 mesh over the grid and one in the
// middle: every cell has stations within the maximum distance.
struct Stations {
    std::vector<double> x, y, z;
    Stations()
    {
        Random r;
        for (int i = 0; i < kStations; ++i) {
            const int k = i % 49;
            const double side = kSize * kCellSize / 7.0;
            const double px = i == 49 ? 0.5 * kSize * kCellSize : (k % 7 + 0.2 + 0.6 * r.Next()) * side;
            const double py = i == 49 ? 0.5 * kSize * kCellSize : (k / 7 + 0.2 + 0.6 * r.Next()) * side;
            x.push_back(std::round(kXll + px));
            y.push_back(std::round(kYll + py));
            z.push_back(std::round(300.0 + 2500.0 * r.Next()));
        }
    }
};

// The two-decimal text of the station values of one step; the model and
// the kernel read the same text.
std::string ValueText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Station values of step s (0-based): temperatures falling with altitude,
// precipitation growing with it.
std::vector<std::string> StepValues(const Stations& st, int step, bool temperature)
{
    Random r;
    r.seed = 777u + static_cast<uint32_t>(step) * 2654435761u + (temperature ? 1u : 0u);
    std::vector<std::string> values;
    for (int i = 0; i < kStations; ++i) {
        const double v = temperature ? 12.0 - 0.006 * st.z[static_cast<size_t>(i)] + 2.0 * r.Next() +
                                           0.3 * std::sin(step * 0.26)
                                     : 0.5 + 0.002 * st.z[static_cast<size_t>(i)] * r.Next();
        values.push_back(ValueText(v));
    }
    return values;
}

void WriteGrid(const std::string& path, bool zone)
{
    std::ofstream out(path);
    out << "ncols         " << kSize << "\nnrows         " << kSize << "\nxllcorner     3500000\nyllcorner     5500000\n"
        << "cellsize      100\nNODATA_value  -9999\n";
    std::string line;
    for (int row = 1; row <= kSize; ++row) {
        line.clear();
        for (int column = 1; column <= kSize; ++column) {
            if (column > 1) line += ' ';
            line += Outside(row, column) ? "-9999" : zone ? "7" : std::to_string(static_cast<int>(Elevation(row, column)));
        }
        out << line << '\n';
    }
}

void WriteStationFile(const std::string& path, const Stations& st, int steps, bool temperature)
{
    std::ofstream out(path);
    out << "generated stations\n";
    const std::vector<double>* columns[3] = {&st.z, &st.x, &st.y};
    for (const auto* c : columns) {
        out << "YYYY MM DD HH";
        for (double v : *c) out << ' ' << static_cast<long>(v);
        out << '\n';
    }
    for (int i = 0; i < kStations; ++i) out << (i > 0 ? " " : "") << 'S' << i;
    out << '\n';
    for (int s = 0; s < steps; ++s) {
        char date[32];
        std::snprintf(date, sizeof date, "2020 01 %02d %02d", 1 + s / 24, s % 24);
        out << date;
        for (const std::string& v : StepValues(st, s, temperature)) out << ' ' << v;
        out << '\n';
    }
}

std::string Section(const std::string& name, const std::string& stationFile, int method, const std::string& methodLine)
{
    std::ostringstream s;
    s << "[" << name << "]\n"
      << method << "       interpolation method\n"
      << stationFile << "\n"
      << methodLine << "\n"
      << name << ".grd   result grid\n"
      << "3       write code: once at the end\n"
      << "1       scaling factor\n"
      << name << ".stat 0   no statistics file\n"
      << "9999    nodata value\n"
      << "2       IDW weight\n"
      << "0.5     IDW share\n"
      << "60000   search radius [m]\n"
      << "0       anisotropy slope [deg]\n"
      << "1       anisotropy ratio\n"
      << "-1000   lower limit\n"
      << "-1000   value below it\n"
      << "1000    upper limit\n"
      << "1000    value above it\n"
      << "0       SzenUse\n";
    return s.str();
}

// Replaces the body of section [name] (up to the next section) by `body`,
// or, with an empty name, cuts everything from "[temperature]" on.
std::string ReplaceSection(const std::string& text, const std::string& name, const std::string& body)
{
    const size_t at = text.find("[" + name + "]\n");
    if (at == std::string::npos) {
        std::cerr << "interpolation_step: no section [" << name << "] in basin.ctl\n";
        std::exit(2);
    }
    const size_t from = at + name.size() + 3;
    size_t to = text.find("\n[", from);
    to = to == std::string::npos ? text.size() : to + 1;
    return text.substr(0, from) + body + text.substr(to);
}

int Write(const std::string& folder, int steps)
{
    const Stations st;
    WriteGrid(folder + "/zone.asc", true);
    WriteGrid(folder + "/dem.asc", false);
    WriteStationFile(folder + "/precipitation.txt", st, steps, false);
    WriteStationFile(folder + "/stations.txt", st, steps, true);
    std::ifstream in(folder + "/basin.ctl");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    const int last = steps - 1;
    text = ReplaceSection(text, "model_time",
                          "0       start hour\n1       start day\n1       start month\n2020    start year\n" +
                              std::to_string(last % 24) + "      end hour\n" + std::to_string(1 + last / 24) +
                              "       end day\n1       end month\n2020    end year\n");
    text = ReplaceSection(text, "standard_grids", "0       number of standard grids\n");
    text = ReplaceSection(text, "output_interval",
                          "1       log output interval [h]\n0       interpolation warnings (1 = on)\n0       third "
                          "switch\n60      min_to_int_end [min]\nDefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
    const size_t cut = text.find("[temperature]\n");
    text = text.substr(0, cut) + Section("temperature", "stations.txt", 10, "1200 2500 100 0 50 -0.0065") +
           Section("precipitation", "precipitation.txt", 1, "none");
    std::ofstream(folder + "/basin.ctl") << text;
    return 0;
}

// The model's double grid `path`, rows first; empty when it cannot be read.
std::vector<double> ReadModelGrid(const std::string& path)
{
    std::vector<double> values(12 + static_cast<size_t>(kSize) * kSize);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    const size_t n = std::fread(values.data(), sizeof(double), values.size(), f);
    std::fclose(f);
    if (n != values.size()) return {};
    return {values.begin() + 12, values.end()};
}

struct Cells {
    std::vector<double> x, y, h, zone;
    Cells()
    {
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                x.push_back(kXll + (column - 1) * kCellSize);
                y.push_back(kYll + (kSize - row) * kCellSize);
                h.push_back(Elevation(row, column));
                zone.push_back(Outside(row, column) ? kGridNodata : 7.0);
            }
        }
    }
};

// Method 1, weight 2: sum of v / d^2 over the stations within range.
void IdwStep(const Cells& c, const Stations& st, const std::vector<double>& v, std::vector<double>& out)
{
    const double r2 = kMaxDistance * kMaxDistance;
#pragma omp parallel for schedule(static)
    for (int row = 0; row < kSize; ++row) {
        const size_t o = static_cast<size_t>(row) * kSize;
        const double* __restrict cx = c.x.data() + o;
        const double* __restrict cy = c.y.data() + o;
        const double* __restrict zone = c.zone.data() + o;
        double* __restrict res = out.data() + o;
        double sw[kSize];
        double swv[kSize];
        for (int k = 0; k < kSize; ++k) {
            sw[k] = 0.0;
            swv[k] = 0.0;
        }
        for (int i = 0; i < kStations; ++i) {
            const double px = st.x[static_cast<size_t>(i)];
            const double py = st.y[static_cast<size_t>(i)];
            const double value = v[static_cast<size_t>(i)];
            for (int k = 0; k < kSize; ++k) {
                const double dx = px - cx[k];
                const double dy = py - cy[k];
                const double d2 = dx * dx + dy * dy;
                const double q = d2 + meteo::SelectedBits(d2 == 0.0, 1.0, 0.0);
                const bool in = q <= r2;
                const double w = 1.0 / q;
                sw[k] += meteo::SelectedBits(in, w, 0.0);
                swv[k] += meteo::SelectedBits(in, w * value, 0.0);
            }
        }
        for (int k = 0; k < kSize; ++k) {
            const double w = sw[k] == 0.0 ? -kBound - 1.0 : swv[k] / sw[k];
            res[k] = zone[k] == kGridNodata ? kGridNodata : w;
        }
    }
}

// Method 10: the fitted zones' lines plus the trend plane.
void RegressionStep(const Cells& c, const meteo::RegressionSet& set, std::vector<double>& out)
{
    const double i1 = set.intercept[1], i2 = set.intercept[2], i3 = set.intercept[3];
    const double g1 = set.gradient[1], g2 = set.gradient[2], g3 = set.gradient[3];
    const double lower = set.lower, upper = set.upper;
    const bool trend = set.trend;
    const double t0 = set.trendConstant, tx = set.trendX, ty = set.trendY;
#pragma omp parallel for schedule(static)
    for (int row = 0; row < kSize; ++row) {
        const size_t o = static_cast<size_t>(row) * kSize;
        const double* __restrict cx = c.x.data() + o;
        const double* __restrict cy = c.y.data() + o;
        const double* __restrict ch = c.h.data() + o;
        const double* __restrict zone = c.zone.data() + o;
        double* __restrict res = out.data() + o;
        for (int k = 0; k < kSize; ++k) {
            const double h = ch[k];
            const double iz = h > upper ? i3 : (h < lower ? i1 : i2);
            const double gz = h > upper ? g3 : (h < lower ? g1 : g2);
            const bool plain = !trend || cx[k] == kGridNodata || cy[k] == kGridNodata;
            const double plane = t0 + tx * cx[k] + ty * cy[k];
            const double regressed =
                plain ? iz + h * gz : (h < lower && !(h > upper) ? plane + h * g1 : plane - i1 + iz + h * gz);
            res[k] = zone[k] == kGridNodata ? kGridNodata : regressed;
        }
    }
}

std::vector<double> Parsed(const std::vector<std::string>& text)
{
    std::vector<double> values;
    for (const std::string& t : text) values.push_back(std::strtod(t.c_str(), nullptr));
    return values;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b, const char* name)
{
    if (a.size() != b.size()) {
        std::cerr << "interpolation_step: the model's grid " << name << " cannot be read\n";
        return false;
    }
    size_t differ = 0;
    size_t first = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (std::bit_cast<uint64_t>(a[k]) != std::bit_cast<uint64_t>(b[k])) {
            if (differ++ == 0) first = k;
        }
    }
    if (differ == 0) return true;
    std::cerr << "interpolation_step: " << name << ": " << differ << " cells differ from the kernel's, the first at row "
              << first / kSize + 1 << ", column " << first % kSize + 1 << " (" << a[first] << " against " << b[first]
              << ")\n";
    return false;
}

int Run(const std::string& folder, int steps)
{
    const Stations st;
    const Cells cells;
    std::vector<double> precipitation(cells.x.size());
    std::vector<double> temperature(cells.x.size());
    std::vector<std::vector<double>> p(static_cast<size_t>(steps));
    std::vector<std::vector<double>> t(static_cast<size_t>(steps));
    for (int s = 0; s < steps; ++s) {
        p[static_cast<size_t>(s)] = Parsed(StepValues(st, s, false));
        t[static_cast<size_t>(s)] = Parsed(StepValues(st, s, true));
    }
    // Best of three rounds of all steps: the machine is shared.
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < steps; ++s) {
            const std::vector<double>& tv = t[static_cast<size_t>(s)];
            const meteo::StationView view{st.x.data(), st.y.data(), st.z.data(), tv.data(), kStations, kBound};
            RegressionStep(cells, meteo::FitElevationRegression(view, kControl), temperature);
            IdwStep(cells, st, p[static_cast<size_t>(s)], precipitation);
        }
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / steps);
    }
    std::printf("kernel ms per step: %.3f (threads %d)\n", best, omp_get_max_threads());
    const bool same = SameBits(ReadModelGrid(folder + "/out/precipitation.grd"), precipitation, "precipitation") &
                      SameBits(ReadModelGrid(folder + "/out/temperature.grd"), temperature, "temperature");
    if (same) std::printf("the model's grids and the kernel's agree bit for bit\n");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[1]) != "--write" && std::string(argv[1]) != "--run")) {
        std::cerr << "usage: interpolation_step --write|--run <folder> <steps>\n";
        return 2;
    }
    const int steps = std::atoi(argv[3]);
    if (steps < 1 || steps > 24 * 28) {
        std::cerr << "interpolation_step: steps from 1 to 672\n";
        return 2;
    }
    return std::string(argv[1]) == "--write" ? Write(argv[2], steps) : Run(argv[2], steps);
}
