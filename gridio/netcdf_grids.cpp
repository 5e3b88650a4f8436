#include "gridio/netcdf_grids.h"

#include <netcdf>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"

using namespace netCDF;

namespace {

constexpr int kDeflateLevel = 3;
// Characters of the slice index in a reference.
constexpr size_t kIndexCharacters = 10;
// Cell size of a file with a single row and no "default_cellsize".
constexpr double kSingleRowCellSize = 10.0;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Minutes since 1970-01-01 00:00 UTC of a date, when all its fields are set.
std::optional<double> MinutesOf(int year, int month, int day, int hour, int minute)
{
    if (!(year > 0 && month > 0 && day > 0 && hour >= 0 && minute >= 0)) return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<double>(timegm(&t)) / 60.0;
}

std::string_view AfterDirectory(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsReservedName(std::string_view name)
{
    return name == "x" || name == "y" || name == "t" || name == "lat" || name == "lon" || name == "crs" ||
           name == "time";
}

void Compress(NcVar& var) { var.setCompression(false, true, kDeflateLevel); }

}  // namespace

std::string AppendNcExtension(std::string_view name)
{
    std::string result(name);
    if (!Contains(name, ".nc")) result += ".nc";
    return result;
}

std::string MakeNcVariableName(std::string_view path)
{
    std::string_view base = AfterDirectory(path);
    base = base.substr(0, base.find('.'));
    base = base.substr(0, base.find("_timeseries"));
    std::string result;
    for (const char ch : base) {
        if (ch != '_' && ch != '-') result += ch;
    }
    return result;
}

std::string StripDirectory(std::string_view path)
{
    std::string result;
    for (const char ch : AfterDirectory(path)) {
        if (ch != '.') result += ch;
    }
    return result;
}

NcFileReference SplitNcReference(std::string_view reference)
{
    const size_t open = reference.find('<');
    if (open == std::string_view::npos || open == 0 || reference.find('>', open + 1) == std::string_view::npos) {
        return {std::string(reference), {}};
    }
    return {std::string(reference.substr(0, open)), std::string(reference.substr(open))};
}

// ---------------------------------------------------------------- writer

NcGridWriter::NcGridWriter(DiagStream* log) : log_(log) {}

void NcGridWriter::SetGeoreference(double xOrigin, double yOrigin, double cellSize)
{
    xOrigin_ = xOrigin;
    yOrigin_ = yOrigin;
    cellSize_ = cellSize;
}

void NcGridWriter::SetLatitudes(const double* values)
{
    latitudes_ = values;
    hasLatitudes_ = true;
}

void NcGridWriter::SetLongitudes(const double* values)
{
    longitudes_ = values;
    hasLongitudes_ = true;
}

void NcGridWriter::AddFileVariable(const std::string& path, const std::string& variable)
{
    writtenVariables_.emplace_back(path, variable);
}

bool NcGridWriter::Created(const std::string& path) const
{
    return std::find(createdFiles_.begin(), createdFiles_.end(), path) != createdFiles_.end();
}

bool NcGridWriter::Written(const std::string& path, const std::string& variable) const
{
    return std::find(writtenVariables_.begin(), writtenVariables_.end(), std::pair(path, variable)) !=
           writtenVariables_.end();
}

namespace {

// The data variable with its fill attributes (in its own type), its
// compression and "default_cellsize".
NcVar AddDataVariable(NcGroup& file, const std::string& name, bool isDouble, const std::vector<NcDim>& dims,
                      double nodata, double cellSize)
{
    NcVar var = isDouble ? file.addVar(name, ncDouble, dims) : file.addVar(name, ncFloat, dims);
    if (isDouble) {
        var.putAtt("missing_value", ncDouble, nodata);
        var.putAtt("_FillValue", ncDouble, nodata);
    } else {
        var.putAtt("missing_value", ncFloat, static_cast<float>(nodata));
        var.putAtt("_FillValue", ncFloat, static_cast<float>(nodata));
    }
    Compress(var);
    var.putAtt("default_cellsize", ncDouble, cellSize);
    return var;
}

NcVar AddCoordinate(NcGroup& file, const std::string& name, const NcDim& dim, const char* standardName,
                    const char* axis, double nodata, const std::vector<double>& values)
{
    NcVar var = file.addVar(name, ncDouble, dim);
    Compress(var);
    var.putAtt("standard_name", standardName);
    var.putAtt("units", "m");
    var.putAtt("axis", axis);
    var.putAtt("missing_value", ncDouble, nodata);
    var.putAtt("_FillValue", ncDouble, nodata);
    var.putVar(values.data());
    return var;
}

}  // namespace

void NcGridWriter::WriteGrid(int doubleFlag, const double* doubleField, const float* floatField,
                             const std::string& path, const std::string& variable, double nodata, double cellSize,
                             int rows, int columns, int year, int month, int day, int hour, int minute)
{
    const std::optional<double> minutes = MinutesOf(year, month, day, hour, minute);
    const std::string timeName = minutes ? "time" : "t";
    const bool isDouble = doubleFlag != 0;
    const size_t nx = static_cast<size_t>(std::max(columns, 0));
    const size_t ny = static_cast<size_t>(std::max(rows, 0));
    SigintGuard guard;
    try {
        NcFile file;
        NcVar data;
        size_t slice = 0;
        if (!Created(path)) {
            createdFiles_.push_back(path);
            AddFileVariable(path, variable);
            file.open(path, NcFile::replace, NcFile::nc4);
            const NcDim xDim = file.addDim("x", nx);
            const NcDim yDim = file.addDim("y", ny);
            const NcDim timeDim = file.addDim(timeName);
            std::vector<double> xs(nx);
            for (size_t i = 0; i < nx; ++i) xs[i] = xOrigin_ + static_cast<double>(i) * cellSize_;
            std::vector<double> ys(ny);
            for (size_t j = 0; j < ny; ++j) ys[j] = yOrigin_ + static_cast<double>(ny - 1 - j) * cellSize_;
            AddCoordinate(file, "x", xDim, "projection_x_coordinate", "X", nodata, xs);
            AddCoordinate(file, "y", yDim, "projection_y_coordinate", "Y", nodata, ys);
            NcVar timeVar = file.addVar(timeName, ncDouble, timeDim);
            if (minutes) {
                timeVar.putAtt("standard_name", "time");
                timeVar.putAtt("long_name", "time");
                timeVar.putAtt("axis", "T");
                timeVar.putAtt("units", "minutes since 1970-01-01 01:00:00.0 +0100");
            }
            const std::vector<size_t> origin{0, 0};
            const std::vector<size_t> extent{nx, ny};
            if (hasLatitudes_) {
                NcVar lat = file.addVar("lat", ncDouble, {xDim, yDim});
                Compress(lat);
                lat.putAtt("units", "degrees north");
                lat.putVar(origin, extent, latitudes_);
            }
            if (hasLongitudes_) {
                NcVar lon = file.addVar("lon", ncDouble, {xDim, yDim});
                Compress(lon);
                lon.putAtt("units", "degrees east");
                lon.putVar(origin, extent, longitudes_);
            }
            data = AddDataVariable(file, variable, isDouble, {timeDim, xDim, yDim}, nodata, cellSize);
            timeVar.putVar(std::vector<size_t>{0}, minutes.value_or(0.0));
        } else {
            // A variable not yet in the file (callers name file and variable
            // after the same name, so this is rare) joins the file's axes.
            file.open(path, NcFile::write, NcFile::nc4);
            const NcDim timeDim = file.getDim(timeName);
            if (timeDim.isNull()) {
                throw exceptions::NcException("the file has no time dimension of this name", __FILE__, __LINE__);
            }
            slice = timeDim.getSize();
            if (!Written(path, variable)) {
                AddFileVariable(path, variable);
                data = AddDataVariable(file, variable, isDouble, {timeDim, file.getDim("x"), file.getDim("y")}, nodata,
                                       cellSize);
            } else {
                data = file.getVar(variable);
            }
            file.getVar(timeName).putVar(std::vector<size_t>{slice}, minutes.value_or(static_cast<double>(slice)));
        }
        const std::vector<size_t> start{slice, 0, 0};
        const std::vector<size_t> count{1, nx, ny};
        if (isDouble) {
            data.putVar(start, count, doubleField);
        } else {
            data.putVar(start, count, floatField);
        }
        file.close();
    } catch (const exceptions::NcException& e) {
        fatal(log_, err::kGridOpenWrite, "error creating ", path, " for writing in netCDF: ", e.what());
    }
}

// ---------------------------------------------------------------- reader

NcFileCache::NcFileCache(DiagStream* log) : log_(log) {}

NcFileCache::~NcFileCache()
{
    try {
        CloseAll();
    } catch (...) {
        // A destructor must not throw; the files are released either way.
    }
}

void NcFileCache::CloseAll()
{
    current_ = nullptr;
    // Moved out first: a failing close still leaves the cache empty.
    auto files = std::move(files_);
    files_.clear();
    for (auto& [path, file] : files) {
        try {
            file->close();
        } catch (const exceptions::NcException&) {
            // Read-only files: nothing is lost when closing fails.
        }
    }
}

NcFile& NcFileCache::Open(const std::string& path)
{
    if (const auto it = files_.find(path); it != files_.end()) return *it->second;
    if (files_.size() >= kMaxOpenNetcdfFiles) {
        fatal(log_, err::kTooManyNetcdfFiles, "more than ", static_cast<int>(kMaxOpenNetcdfFiles),
             " different netCDF files can not be hold open at the same time. If you read time series of input "
             "grids from netCDF, please put all the single nc files into one large file or into some groups of "
             "files");
    }
    auto file = std::make_unique<NcFile>(path, NcFile::read);
    NcFile& opened = *file;
    files_.emplace(path, std::move(file));
    return opened;
}

void NcFileCache::ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable, NcGridInfo& info,
                           int index, int year, int month, int day, int hour, int minute)
{
    const double target = MinutesOf(year, month, day, hour, minute).value_or(0.0);

    // "filename<varname>index"
    const NcFileReference parts = SplitNcReference(reference);
    reference = parts.path;
    const std::string& path = reference;
    std::string named;
    std::optional<long> referenceIndex;
    if (!parts.suffix.empty()) {
        const size_t close = parts.suffix.find('>');
        named = parts.suffix.substr(1, close - 1);
        const std::string indexText = parts.suffix.substr(close + 1, kIndexCharacters);
        if (!indexText.empty()) referenceIndex = std::strtol(indexText.c_str(), nullptr, 10);
    }
    long effective = -1;
    if (referenceIndex && *referenceIndex != -1) {
        effective = *referenceIndex;
    } else if (index >= 0) {
        effective = index;
    }

    SigintGuard guard;
    try {
        NcFile& file = Open(path);
        current_ = &file;

        // Dimensions in ascending name order; the first test that matches.
        timeAxis_ = false;
        for (const auto& [name, dim] : file.getDims()) {
            const int size = static_cast<int>(dim.getSize());
            if (Contains(name, "x")) {
                info.columns = size;
            } else if (Contains(name, "y")) {
                info.rows = size;
            } else if (Contains(name, "time")) {
                info.timeSteps = size;
                timeAxis_ = true;
            } else if (Contains(name, "t")) {
                info.timeSteps = size;
            }
        }

        if (timeAxis_ && effective == -1) {
            const NcVar timeVar = file.getVar("time");
            if (!timeVar.isNull()) {
                std::vector<double> times(timeVar.getDimCount() > 0 ? timeVar.getDim(0).getSize() : 1);
                if (!times.empty()) timeVar.getVar(times.data());
                const auto found = std::find(times.begin(), times.end(), target);
                if (found != times.end()) effective = found - times.begin();
            }
        }

        NcVar data;
        if (effective >= 0 && !named.empty()) {
            data = file.getVar(named);
            if (data.isNull()) {
                fatal(log_, err::kGridOpenWrite, "cannot find variable \"", named, "\" in file \"", path,
                     "\" for reading from netCDF.");
            }
        } else {
            data = file.getVar(MakeNcVariableName(path));
            if (data.isNull()) data = file.getVar(StripDirectory(path));
            if (data.isNull()) {
                for (const auto& [name, var] : file.getVars()) {
                    if (IsReservedName(name)) continue;
                    data = var;
                    if (log_ != nullptr) {
                        *log_ << "INFO: netcdf input file names should be provided as filename<varname>timestep "
                                 "(example: \"temperature.nc<tair>12\")."
                              << kEndEntry;
                    }
                    break;
                }
            }
            if (data.isNull()) {
                fatal(log_, err::kGridOpenWrite, "cannot find variable \"", StripDirectory(path), "\" in file \"",
                     path, "\" for reading from netCDF.");
            }
        }

        info.cellSize = -1.0;
        double scale = 1.0;
        double offset = 0.0;
        for (const auto& [name, att] : data.getAtts()) {
            if (Contains(name, "scale_factor")) {
                att.getValues(&scale);
            } else if (Contains(name, "add_offset")) {
                att.getValues(&offset);
            } else if (Contains(name, "missing_value") || Contains(name, "_FillValue")) {
                att.getValues(&info.missing);
            } else if (Contains(name, "default_cellsize")) {
                att.getValues(&info.cellSize);
            }
        }

        const std::string dim1 = data.getDim(1).getName();
        const std::string dim2 = data.getDim(2).getName();
        const size_t rows = static_cast<size_t>(std::max(info.rows, 0));
        const size_t columns = static_cast<size_t>(std::max(info.columns, 0));

        // Coordinates: lower-left corners; "y" may rise or fall.
        bool southFirst = true;
        if (const NcVar yVar = file.getVar("y"); !yVar.isNull() && rows > 0) {
            std::vector<double> ys(rows);
            yVar.getVar(std::vector<size_t>{0}, std::vector<size_t>{rows}, ys.data());
            if (rows == 1) {
                info.yOrigin = ys[0];
                if (info.cellSize < 0.0) info.cellSize = kSingleRowCellSize;
            } else if (ys[1] >= ys[0]) {
                info.yOrigin = ys[0];
                if (info.cellSize < 0.0) info.cellSize = ys[1] - ys[0];
            } else {
                info.yOrigin = ys[rows - 1];
                if (info.cellSize < 0.0) info.cellSize = ys[0] - ys[1];
                southFirst = false;
            }
        }
        if (const NcVar xVar = file.getVar("x"); !xVar.isNull() && columns > 0) {
            std::vector<double> xs(columns);
            xVar.getVar(std::vector<size_t>{0}, std::vector<size_t>{columns}, xs.data());
            info.xOrigin = xs[0];
        }

        // A failed date look-up leaves -1: the library refuses the start.
        const size_t slice = effective >= 0 ? static_cast<size_t>(effective) : static_cast<size_t>(-1);
        const bool columnsFirst = dim1 == "x";
        const std::vector<size_t> start{slice, 0, 0};
        const std::vector<size_t> count{1, columnsFirst ? columns : rows, columnsFirst ? rows : columns};
        std::vector<double> raw(rows * columns);
        if (data.getType() == ncDouble) {
            data.getVar(start, count, raw.data());
        } else {
            std::vector<float> singles(raw.size());
            data.getVar(start, count, singles.data());
            std::copy(singles.begin(), singles.end(), raw.begin());
        }

        // Unpacking; a stored missing value stays the missing value, so
        // that callers still recognise it.
        const double missing = info.missing;
        for (double& v : raw) {
            if (v != missing) v = std::fma(v, scale, offset);
        }

        // Field order: column by column, each from north to south.
        values.resize(raw.size());
        if (dim2 == "x") {
            for (size_t i = 0; i < rows; ++i) {
                const size_t r = southFirst ? rows - 1 - i : i;
                for (size_t c = 0; c < columns; ++c) values[c * rows + r] = raw[i * columns + c];
            }
        } else if (columnsFirst && southFirst) {
            for (size_t c = 0; c < columns; ++c) {
                std::reverse_copy(raw.begin() + static_cast<std::ptrdiff_t>(c * rows),
                                  raw.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows),
                                  values.begin() + static_cast<std::ptrdiff_t>(c * rows));
            }
        } else {
            values = std::move(raw);
        }

        if (variable != nullptr) *variable = data.getName();
    } catch (const exceptions::NcException& e) {
        fatal(log_, err::kGridOpenWrite, "exception occured when reading from netCDF file ", path,
             ". Internal message is: ", e.what());
    }
}

std::string ReadNcTime(NcFileCache& cache, const std::string& path, int position)
{
    if (!cache.timeAxis_) return {};
    double minutes = 0.0;
    try {
        NcFile& file = cache.Open(path);
        const NcDim dim = file.getDim("time");
        const NcVar var = file.getVar("time");
        std::vector<double> times(dim.isNull() ? 0 : dim.getSize());
        if (!times.empty()) var.getVar(times.data());
        if (position < 0 || static_cast<size_t>(position) >= times.size()) {
            throw exceptions::NcException("time position outside the time axis", __FILE__, __LINE__);
        }
        minutes = times[static_cast<size_t>(position)];
    } catch (const exceptions::NcException& e) {
        fatal(cache.log_, err::kGridOpenWrite, "exception occured when reading from netCDF file ", path,
             ". Internal message is: ", e.what());
    }
    // 3000-12-31 23:59:59 UTC
    constexpr double kLastSecond = 32535215999.0;
    const double seconds = std::trunc(minutes * 60.0);
    std::tm t{};
    const time_t when = static_cast<time_t>(seconds);
    if (!(seconds >= 0.0 && seconds <= kLastSecond) || gmtime_r(&when, &t) == nullptr) {
        fatal(cache.log_, err::kNetcdfTimeInvalid,
             "actual time value in netCDF is invalid (either before 1970-01-01 or after 3000-12-31)");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%d-%d %02d:%d:00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    return text;
}
