#include "gridio/netcdf_grids.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "gridio/netcdf_module.h"

namespace {

struct LoadedModule {
    const NetcdfModule* module = nullptr;
    std::string why;  // what the loader said when there is none
};

// The module next to the program (a program copied with it), else along the
// program's run path. Never unloaded: the caches it made live on.
LoadedModule LoadModule()
{
    std::vector<std::string> candidates;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back((self.parent_path() / kNetcdfModuleFile).string());
    candidates.emplace_back(kNetcdfModuleFile);
    LoadedModule loaded;
    for (const std::string& name : candidates) {
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* said = dlerror();
            loaded.why = said != nullptr ? said : name;
            continue;
        }
        const auto entry = reinterpret_cast<const NetcdfModule* (*)()>(dlsym(handle, kNetcdfModuleEntry));
        if (entry == nullptr) {
            loaded.why = name + " has no " + kNetcdfModuleEntry;
            continue;
        }
        loaded.module = entry();
        return loaded;
    }
    return loaded;
}

// The module, loaded once per process; a FATAL entry (26) when it cannot be.
const NetcdfModule& Module(DiagStream* log)
{
    static const LoadedModule loaded = LoadModule();
    if (loaded.module == nullptr) {
        fatal(log, err::kGridOpenWrite, "the netCDF grids need ", kNetcdfModuleFile,
              ", which cannot be loaded: ", loaded.why);
    }
    return *loaded.module;
}

}  // namespace

// ---------------------------------------------------------------- writer

NcGridWriter::NcGridWriter(DiagStream* log, NcWrittenFiles* shared)
    : log_(log), record_(shared != nullptr ? shared : &ownRecord_)
{
}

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
    record_->variables.emplace_back(path, variable);
}

void NcGridWriter::WriteGrid(int doubleFlag, const double* doubleField, const float* floatField,
                             const std::string& path, const std::string& variable, double nodata, double cellSize,
                             int rows, int columns, int year, int month, int day, int hour, int minute)
{
    NcWriteRequest request;
    request.log = log_;
    request.record = record_;
    request.xOrigin = xOrigin_;
    request.yOrigin = yOrigin_;
    request.cellSize = cellSize_;
    request.hasLatitudes = hasLatitudes_;
    request.hasLongitudes = hasLongitudes_;
    request.latitudes = latitudes_;
    request.longitudes = longitudes_;
    request.doubleFlag = doubleFlag;
    request.doubleField = doubleField;
    request.floatField = floatField;
    request.path = &path;
    request.variable = &variable;
    request.nodata = nodata;
    request.gridCellSize = cellSize;
    request.rows = rows;
    request.columns = columns;
    request.year = year;
    request.month = month;
    request.day = day;
    request.hour = hour;
    request.minute = minute;
    Module(log_).writeGrid(request);
}

// ---------------------------------------------------------------- reader

NcFileCache::NcFileCache(DiagStream* log) : log_(log) {}

// The module's cache closes its files as it ends.
NcFileCache::~NcFileCache() = default;

NcFileCacheCore& NcFileCache::Core()
{
    if (!core_) core_.reset(Module(log_).newCache(log_));
    return *core_;
}

void NcFileCache::CloseAll()
{
    if (core_) core_->CloseAll();
}

bool NcFileCache::HasTimeAxis() const { return core_ && core_->HasTimeAxis(); }

size_t NcFileCache::OpenFileCount() const { return core_ ? core_->OpenFileCount() : 0; }

void NcFileCache::ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable, NcGridInfo& info,
                           int index, int year, int month, int day, int hour, int minute, std::string_view dateOwner)
{
    Core().ReadGrid(values, reference, variable, info, index, year, month, day, hour, minute, dateOwner);
}

std::string ReadNcTime(NcFileCache& cache, const std::string& path, int position)
{
    if (!cache.HasTimeAxis()) return {};
    return cache.Core().ReadTime(path, position);
}
