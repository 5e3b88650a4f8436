// The netCDF side of the grid files (see netcdf_module.h): the writer's
// files and the cache of files read, on the netCDF-C++ library.
#include "gridio/netcdf_module.h"

#include <netcdf.h>

#include <netcdf>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_date.h"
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
    return static_cast<double>(UtcSeconds(year, month, day, hour) / 60 + minute);
}

bool IsReservedName(std::string_view name)
{
    return name == "x" || name == "y" || name == "t" || name == "lat" || name == "lon" || name == "crs" ||
           name == "time";
}

void Compress(NcVar& var) { var.setCompression(false, true, kDeflateLevel); }

// A file whose structure the reader refuses; reported like a library error.
class MalformedFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deflate stores at least one byte for about every 1032 bytes of data; a
// netCDF-4 variable that claims more than this many times the file's size
// cannot have been written.
constexpr uint64_t kLargestDeflateRatio = 1100;

// Refuses a variable that claims more values than the file could hold, so
// that no buffer is sized from a patched header (a classic file's record
// count reads past its end as zeros).
void CheckStoredSize(const NcFile& file, const std::string& path, const NcVar& var)
{
    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(path, error);
    if (error) return;  // the library has the file open; nothing to compare
    int format = 0;
    nc_inq_format(file.getId(), &format);
    const bool deflated = format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC;
    const uint64_t limit = deflated ? fileBytes * kLargestDeflateRatio : fileBytes;
    uint64_t bytes = var.getType().getSize();
    for (const NcDim& dim : var.getDims()) {
        const uint64_t size = dim.getSize();
        if (size != 0 && bytes > limit / size) {
            throw MalformedFile("the variable \"" + var.getName() + "\" claims more values than the file of " +
                                std::to_string(fileBytes) + " bytes can hold");
        }
        bytes *= size;
    }
}

// The whole variable "time", which must lie on the one dimension "time".
std::vector<double> ReadTimeAxis(const NcFile& file, const std::string& path, const NcVar& timeVar)
{
    if (timeVar.getDimCount() != 1 || timeVar.getDim(0).getName() != "time") {
        throw MalformedFile("the variable \"time\" must have the one dimension \"time\"");
    }
    CheckStoredSize(file, path, timeVar);
    std::vector<double> times(timeVar.getDim(0).getSize());
    if (!times.empty()) timeVar.getVar(times.data());
    return times;
}

// A coordinate variable "x" or "y": one dimension, `count` values at most.
std::vector<double> ReadCoordinate(const NcVar& var, size_t count)
{
    if (var.getDimCount() != 1) {
        throw MalformedFile("the coordinate variable \"" + var.getName() + "\" must have one dimension");
    }
    std::vector<double> values(count);
    var.getVar(std::vector<size_t>{0}, std::vector<size_t>{count}, values.data());
    return values;
}

// ---------------------------------------------------------------- writer

// One write with the writer's settings and record.
struct WriterState {
    const NcWriterSettings& s;

    bool Created(const std::string& path) const
    {
        return std::find(s.record->created.begin(), s.record->created.end(), path) != s.record->created.end();
    }
    bool Written(const std::string& path, const std::string& variable) const
    {
        return std::find(s.record->variables.begin(), s.record->variables.end(), std::pair(path, variable)) !=
               s.record->variables.end();
    }
    void AddFileVariable(const std::string& path, const std::string& variable)
    {
        s.record->variables.emplace_back(path, variable);
    }
    void WriteGrid(int doubleFlag, const double* doubleField, const float* floatField, const std::string& path,
                   const std::string& variable, double nodata, double cellSize, int rows, int columns, int year,
                   int month, int day, int hour, int minute);
};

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

void WriterState::WriteGrid(int doubleFlag, const double* doubleField, const float* floatField,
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
            s.record->created.push_back(path);
            AddFileVariable(path, variable);
            file.open(path, NcFile::replace, NcFile::nc4);
            const NcDim xDim = file.addDim("x", nx);
            const NcDim yDim = file.addDim("y", ny);
            const NcDim timeDim = file.addDim(timeName);
            std::vector<double> xs(nx);
            for (size_t i = 0; i < nx; ++i) xs[i] = s.xOrigin + static_cast<double>(i) * s.cellSize;
            std::vector<double> ys(ny);
            for (size_t j = 0; j < ny; ++j) ys[j] = s.yOrigin + static_cast<double>(ny - 1 - j) * s.cellSize;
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
            if (s.hasLatitudes) {
                NcVar lat = file.addVar("lat", ncDouble, {xDim, yDim});
                Compress(lat);
                lat.putAtt("units", "degrees north");
                lat.putVar(origin, extent, s.latitudes);
            }
            if (s.hasLongitudes) {
                NcVar lon = file.addVar("lon", ncDouble, {xDim, yDim});
                Compress(lon);
                lon.putAtt("units", "degrees east");
                lon.putVar(origin, extent, s.longitudes);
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
        fatal(s.log, err::kGridOpenWrite, "error creating ", path, " for writing in netCDF: ", e.what());
    }
}

// ---------------------------------------------------------------- reader


// Walks the header of a classic file (formats 1, 2 and 5) before the
// library opens it. The library sizes names and attribute values from
// their length fields before it reads them, and the C++ interface copies
// every name into a buffer of NC_MAX_NAME + 1 characters: a damaged header
// must be refused here, while its fields are only numbers.
class ClassicHeaderCheck {
public:
    ClassicHeaderCheck(std::istream& in, uint64_t fileBytes) : in_(in), fileBytes_(fileBytes) {}

    void Run()
    {
        char magic[4];
        Bytes(magic, 4);
        version_ = magic[3];
        if (version_ != 1 && version_ != 2 && version_ != 5) Damaged("unknown version");
        Count();  // record count: checked against the variables by the reader
        List(kDimensionTag, [this] {
            Name();
            Count();
        });
        Attributes();
        List(kVariableTag, [this] {
            Name();
            const uint64_t dims = Count();
            Fits(dims, Width());
            for (uint64_t k = 0; k < dims; ++k) Count();
            Attributes();
            TypeSize(Number(4));
            Count();                             // vsize
            Number(version_ == 1 ? 4 : 8);       // begin
        });
    }

private:
    static constexpr uint64_t kDimensionTag = 0x0A;
    static constexpr uint64_t kVariableTag = 0x0B;
    static constexpr uint64_t kAttributeTag = 0x0C;

    [[noreturn]] static void Damaged(const std::string& what)
    {
        throw MalformedFile("the header of the classic netCDF file is damaged: " + what);
    }
    void Bytes(char* target, uint64_t n)
    {
        if (n > fileBytes_ - std::min<uint64_t>(Position(), fileBytes_) || !in_.read(target, static_cast<std::streamsize>(n))) {
            Damaged("it ends early");
        }
    }
    uint64_t Position() { return static_cast<uint64_t>(std::max<std::streamoff>(in_.tellg(), 0)); }
    uint64_t Remaining() { return fileBytes_ - std::min<uint64_t>(Position(), fileBytes_); }
    // A big-endian number of `width` bytes.
    uint64_t Number(int width)
    {
        unsigned char bytes[8];
        Bytes(reinterpret_cast<char*>(bytes), static_cast<uint64_t>(width));
        uint64_t value = 0;
        for (int k = 0; k < width; ++k) value = (value << 8) | bytes[k];
        return value;
    }
    int Width() const { return version_ == 5 ? 8 : 4; }
    uint64_t Count() { return Number(Width()); }
    // `count` items of at least `bytes` bytes each must fit into the rest.
    void Fits(uint64_t count, uint64_t bytes)
    {
        if (bytes != 0 && count > Remaining() / bytes) Damaged("a count larger than the file");
    }
    void Skip(uint64_t n)
    {
        if (n > Remaining()) Damaged("it ends early");
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    }
    static uint64_t Padded(uint64_t n) { return (n + 3) / 4 * 4; }
    void Name()
    {
        const uint64_t length = Count();
        if (length > NC_MAX_NAME) Damaged("a name longer than " + std::to_string(NC_MAX_NAME) + " characters");
        Skip(Padded(length));
    }
    static uint64_t TypeSize(uint64_t type)
    {
        switch (type) {
        case NC_BYTE: case NC_CHAR: case NC_UBYTE: return 1;
        case NC_SHORT: case NC_USHORT: return 2;
        case NC_INT: case NC_FLOAT: case NC_UINT: return 4;
        case NC_DOUBLE: case NC_INT64: case NC_UINT64: return 8;
        default: Damaged("an unknown type");
        }
    }
    template <typename Item>
    void List(uint64_t tag, const Item& item)
    {
        const uint64_t found = Number(4);
        const uint64_t count = Count();
        if (found == 0 && count == 0) return;  // absent
        if (found != tag) Damaged("an unexpected list tag");
        Fits(count, 2 * static_cast<uint64_t>(Width()));
        for (uint64_t k = 0; k < count; ++k) item();
    }
    void Attributes()
    {
        List(kAttributeTag, [this] {
            Name();
            const uint64_t size = TypeSize(Number(4));
            const uint64_t count = Count();
            Fits(count, size);
            Skip(Padded(count * size));
        });
    }

    std::istream& in_;
    uint64_t fileBytes_;
    char version_ = 0;
};

// Refuses a classic file whose header the library could not read safely;
// other files (netCDF-4) are left to the library.
void CheckClassicHeader(const std::string& path)
{
    std::error_code error;
    const uint64_t bytes = std::filesystem::file_size(path, error);
    if (error) return;
    std::ifstream in(path, std::ios::binary);
    char magic[3] = {};
    if (!in.read(magic, 3) || std::string_view(magic, 3) != "CDF") return;
    in.seekg(0);
    ClassicHeaderCheck(in, bytes).Run();
}


// Reading one grid (FileCache::ReadGrid) step by step.

// Columns from the dimension "x", rows from "y", time from "time" or "t";
// the names must match whole ("lat" is no time, "xc" no column count). A
// variable on other spatial names is refused later. True when the time
// dimension is called "time".
bool ReadGridDimensions(const NcFile& file, NcGridInfo& info)
{
    bool timeAxis = false;
    for (const auto& [name, dim] : file.getDims()) {
        const int size = static_cast<int>(dim.getSize());
        if (name == "x") {
            info.columns = size;
        } else if (name == "y") {
            info.rows = size;
        } else if (name == "time") {
            info.timeSteps = size;
            timeAxis = true;
        } else if (name == "t") {
            info.timeSteps = size;
        }
    }
    return timeAxis;
}

// The variable `named` (when not empty), else the one named after the file,
// else the first that is not a coordinate.
NcVar FindGridVariable(const NcFile& file, const std::string& path, const std::string& named, DiagStream* log)
{
    NcVar data;
    if (!named.empty()) {
        data = file.getVar(named);
        if (data.isNull()) {
            fatal(log, err::kGridOpenWrite, "cannot find variable \"", named, "\" in file \"", path,
                  "\" for reading from netCDF.");
        }
        return data;
    }
    data = file.getVar(MakeNcVariableName(path));
    if (data.isNull()) data = file.getVar(StripDirectory(path));
    if (data.isNull()) {
        for (const auto& [name, var] : file.getVars()) {
            if (IsReservedName(name)) continue;
            data = var;
            if (log != nullptr) {
                *log << "INFO: netcdf input file names should be provided as filename<varname>timestep "
                        "(example: \"temperature.nc<tair>12\")."
                     << kEndEntry;
            }
            break;
        }
    }
    if (data.isNull()) {
        fatal(log, err::kGridOpenWrite, "cannot find variable \"", StripDirectory(path), "\" in file \"", path,
              "\" for reading from netCDF.");
    }
    return data;
}

struct Packing {
    double scale = 1.0;
    double offset = 0.0;
};

// Scale and offset of the packed values; the missing value and the cell
// size (-1 without "default_cellsize") go to `info`.
Packing ReadPacking(const NcVar& data, NcGridInfo& info)
{
    info.cellSize = -1.0;
    Packing packing;
    for (const auto& [name, att] : data.getAtts()) {
        if (Contains(name, "scale_factor")) {
            att.getValues(&packing.scale);
        } else if (Contains(name, "add_offset")) {
            att.getValues(&packing.offset);
        } else if (Contains(name, "missing_value") || Contains(name, "_FillValue")) {
            double missing = 0.0;
            att.getValues(&missing);
            info.missing = missing;
        } else if (Contains(name, "default_cellsize")) {
            att.getValues(&info.cellSize);
        }
    }
    return packing;
}

// (time or level, x, y) or (time or level, y, x), at least of the sizes of
// "x" and "y", checked before any buffer is sized from them.
void CheckGridVariableDimensions(const NcVar& data, const std::string& path, size_t rows, size_t columns,
                                 DiagStream* log)
{
    if (data.getDimCount() != 3) {
        throw MalformedFile("the variable \"" + data.getName() + "\" has " + std::to_string(data.getDimCount()) +
                            " dimensions; a grid needs three (time or level, x, y)");
    }
    const std::string dim1 = data.getDim(1).getName();
    const std::string dim2 = data.getDim(2).getName();
    if (!((dim1 == "x" && dim2 == "y") || (dim1 == "y" && dim2 == "x"))) {
        fatal(log, err::kGridFormat, "netCDF file \"", path, "\", variable \"", data.getName(),
              "\": its dimensions are (", data.getDim(0).getName(), ", ", dim1, ", ", dim2,
              "); a grid needs the spatial dimensions \"x\" (columns) and \"y\" (rows) after the time or "
              "level dimension");
    }
    const bool columnsFirst = dim1 == "x";
    const size_t extent1 = columnsFirst ? columns : rows;
    const size_t extent2 = columnsFirst ? rows : columns;
    if (data.getDim(1).getSize() < extent1 || data.getDim(2).getSize() < extent2) {
        throw MalformedFile("the variable \"" + data.getName() + "\" is smaller than the dimensions \"x\" (" +
                            std::to_string(columns) + ") and \"y\" (" + std::to_string(rows) + ")");
    }
}

// The lower-left corners and the cell size from the coordinates ("y" may
// rise or fall). True when the rows run from south to north.
bool ReadGridOrigins(const NcFile& file, NcGridInfo& info, size_t rows, size_t columns)
{
    bool southFirst = true;
    if (const NcVar yVar = file.getVar("y"); !yVar.isNull() && rows > 0) {
        const std::vector<double> ys = ReadCoordinate(yVar, rows);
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
        info.xOrigin = ReadCoordinate(xVar, columns)[0];
    }
    return southFirst;
}

// Unpacking; a stored missing value stays the missing value, so that callers
// still recognise it. Without one every value is data.
void UnpackValues(std::vector<double>& raw, const Packing& packing, const std::optional<double>& missing)
{
    if (missing) {
        const double stored = *missing;
        for (double& v : raw) {
            if (v != stored) v = std::fma(v, packing.scale, packing.offset);
        }
    } else {
        for (double& v : raw) v = std::fma(v, packing.scale, packing.offset);
    }
}

// Field order: column by column, each from north to south. `rowsOuter`: the
// file holds (y, x); `reverseColumns`: it holds (x, y) from south to north.
void OrderColumnsNorthToSouth(std::vector<double>& values, std::vector<double>& raw, size_t rows, size_t columns,
                              bool rowsOuter, bool reverseColumns, bool southFirst)
{
    values.resize(raw.size());
    if (rowsOuter) {
        for (size_t i = 0; i < rows; ++i) {
            const size_t r = southFirst ? rows - 1 - i : i;
            for (size_t c = 0; c < columns; ++c) values[c * rows + r] = raw[i * columns + c];
        }
    } else if (reverseColumns) {
        for (size_t c = 0; c < columns; ++c) {
            std::reverse_copy(raw.begin() + static_cast<std::ptrdiff_t>(c * rows),
                              raw.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows),
                              values.begin() + static_cast<std::ptrdiff_t>(c * rows));
        }
    } else {
        values = std::move(raw);
    }
}

// The files read, open until CloseAll or the end of the cache.
class FileCache final : public NcFileCacheCore {
public:
    explicit FileCache(DiagStream* log) : log_(log) {}
    ~FileCache() override;
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    void ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable, NcGridInfo& info,
                  int index, int year, int month, int day, int hour, int minute, std::string_view dateOwner) override;
    void CloseAll() override;
    bool HasTimeAxis() const override { return timeAxis_; }
    size_t OpenFileCount() const override { return files_.size(); }
    std::string ReadTime(const std::string& path, int position) override;

private:
    NcFile& Open(const std::string& path);
    // A library error or a refused file while reading: FATAL (26).
    [[noreturn]] void ReadFailed(const std::string& path, const std::exception& e) const
    {
        fatal(log_, err::kGridOpenWrite, "exception occured when reading from netCDF file ", path,
              ". Internal message is: ", e.what());
    }
    // The slice a date look-up that found nothing falls back on: the one
    // slice of a file without a time axis; otherwise a FATAL entry (26).
    long SliceWithoutTheDate(const std::string& path, const NcGridInfo& info, int year, int month, int day, int hour,
                             int minute, std::string_view dateOwner) const;

    DiagStream* log_ = nullptr;
    std::map<std::string, std::unique_ptr<NcFile>> files_;
    NcFile* current_ = nullptr;
    bool timeAxis_ = false;
};

FileCache::~FileCache()
{
    try {
        CloseAll();
    } catch (...) {
        // A destructor must not throw; the files are released either way.
    }
}

void FileCache::CloseAll()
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

long FileCache::SliceWithoutTheDate(const std::string& path, const NcGridInfo& info, int year, int month, int day,
                                      int hour, int minute, std::string_view dateOwner) const
{
    // Without a time axis the slices carry no date: the one slice is the
    // grid of every date, and of several none can be chosen.
    if (!timeAxis_ && info.slices == 1) return 0;
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    const std::string owner = dateOwner.empty() ? std::string() : "\n" + std::string(dateOwner);
    if (!timeAxis_) {
        fatal(log_, err::kGridOpenWrite, "netCDF file ", path, " has no time axis but ", info.slices,
              " slices: none can be taken for ", date, "; name the slice as ", path, "<variable>index", owner);
    }
    fatal(log_, err::kGridOpenWrite, "netCDF file ", path, ": its time axis (", info.timeSteps,
          " values, minutes since 1970-01-01 00:00 UTC) holds no slice of ", date, owner);
}

NcFile& FileCache::Open(const std::string& path)
{
    if (const auto it = files_.find(path); it != files_.end()) return *it->second;
    if (files_.size() >= kMaxOpenNetcdfFiles) {
        fatal(log_, err::kTooManyNetcdfFiles, "more than ", static_cast<int>(kMaxOpenNetcdfFiles),
             " different netCDF files can not be hold open at the same time. If you read time series of input "
             "grids from netCDF, please put all the single nc files into one large file or into some groups of "
             "files");
    }
    CheckClassicHeader(path);
    auto file = std::make_unique<NcFile>(path, NcFile::read);
    NcFile& opened = *file;
    files_.emplace(path, std::move(file));
    return opened;
}

void FileCache::ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable, NcGridInfo& info,
                           int index, int year, int month, int day, int hour, int minute, std::string_view dateOwner)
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
    const bool byDate = effective == -1;

    SigintGuard guard;
    try {
        NcFile& file = Open(path);
        current_ = &file;

        timeAxis_ = ReadGridDimensions(file, info);

        if (timeAxis_ && effective == -1) {
            const NcVar timeVar = file.getVar("time");
            if (!timeVar.isNull()) {
                const std::vector<double> times = ReadTimeAxis(file, path, timeVar);
                const auto found = std::find(times.begin(), times.end(), target);
                if (found != times.end()) effective = found - times.begin();
            }
        }

        const NcVar data = FindGridVariable(file, path, effective >= 0 ? named : std::string(), log_);

        const Packing packing = ReadPacking(data, info);

        const size_t rows = static_cast<size_t>(std::max(info.rows, 0));
        const size_t columns = static_cast<size_t>(std::max(info.columns, 0));
        CheckGridVariableDimensions(data, path, rows, columns, log_);
        const std::string dim1 = data.getDim(1).getName();
        const std::string dim2 = data.getDim(2).getName();
        const bool columnsFirst = dim1 == "x";
        const size_t extent1 = columnsFirst ? columns : rows;
        const size_t extent2 = columnsFirst ? rows : columns;
        CheckStoredSize(file, path, data);
        info.slices = static_cast<int>(std::min<size_t>(data.getDim(0).getSize(), std::numeric_limits<int>::max()));
        if (byDate && effective == -1) {
            effective = SliceWithoutTheDate(path, info, year, month, day, hour, minute, dateOwner);
        }

        // Coordinates: lower-left corners; "y" may rise or fall.
        const bool southFirst = ReadGridOrigins(file, info, rows, columns);

        // A failed date look-up leaves -1: the library refuses the start.
        const size_t slice = effective >= 0 ? static_cast<size_t>(effective) : static_cast<size_t>(-1);
        const std::vector<size_t> start{slice, 0, 0};
        const std::vector<size_t> count{1, extent1, extent2};
        std::vector<double> raw(rows * columns);
        if (data.getType() == ncDouble) {
            data.getVar(start, count, raw.data());
        } else {
            std::vector<float> singles(raw.size());
            data.getVar(start, count, singles.data());
            std::copy(singles.begin(), singles.end(), raw.begin());
        }

        UnpackValues(raw, packing, info.missing);
        OrderColumnsNorthToSouth(values, raw, rows, columns, dim2 == "x", columnsFirst && southFirst, southFirst);

        if (variable != nullptr) *variable = data.getName();
    } catch (const exceptions::NcException& e) {
        ReadFailed(path, e);
    } catch (const MalformedFile& e) {
        ReadFailed(path, e);
    }
}

std::string FileCache::ReadTime(const std::string& path, int position)
{
    if (!timeAxis_) return {};
    double minutes = 0.0;
    try {
        NcFile& file = Open(path);
        const NcVar var = file.getVar("time");
        if (var.isNull()) throw MalformedFile("the file has no variable \"time\"");
        const std::vector<double> times = ReadTimeAxis(file, path, var);
        if (position < 0 || static_cast<size_t>(position) >= times.size()) {
            throw MalformedFile("time position outside the time axis");
        }
        minutes = times[static_cast<size_t>(position)];
    } catch (const exceptions::NcException& e) {
        ReadFailed(path, e);
    } catch (const MalformedFile& e) {
        ReadFailed(path, e);
    }
    // 3000-12-31 23:59:59 UTC
    constexpr double kLastSecond = 32535215999.0;
    const double seconds = std::trunc(minutes * 60.0);
    std::tm t{};
    // Range first: a value outside (NaN, 1e300) has no time_t.
    const bool inRange = seconds >= 0.0 && seconds <= kLastSecond;
    const time_t when = inRange ? static_cast<time_t>(seconds) : 0;
    if (!inRange || gmtime_r(&when, &t) == nullptr) {
        fatal(log_, err::kNetcdfTimeInvalid,
             "actual time value in netCDF is invalid (either before 1970-01-01 or after 3000-12-31)");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%d-%d %02d:%d:00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    return text;
}

void WriteGridFile(const NcWriteRequest& r)
{
    WriterState{r.writer}.WriteGrid(r.doubleFlag, r.doubleField, r.floatField, *r.path, *r.variable, r.nodata,
                                    r.gridCellSize, r.rows, r.columns, r.year, r.month, r.day, r.hour, r.minute);
}

NcFileCacheCore* NewFileCache(DiagStream* log) { return new FileCache(log); }

constexpr NetcdfModule kModule{NetcdfModuleLayout{}, &WriteGridFile, &NewFileCache};

}  // namespace

extern "C" [[gnu::visibility("default")]] const NetcdfModule* orvan_netcdf_module() { return &kModule; }
