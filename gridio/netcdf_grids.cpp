/*
 * Forwards grid writes and reads to a separately loaded netCDF module, which is opened once per
 * process when first needed. The writer only gathers settings and passes them on with each field;
 * the cache object gets its working core from the module at the first read and forwards to it from
 * then on. A date query through ReadNcTime depends on an earlier ReadGrid on the same cache.
 */
#include "gridio/netcdf_grids.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
    const auto refused = [&](const std::string& why) { loaded.why += (loaded.why.empty() ? "" : "; ") + why; };
    for (const std::string& name : candidates) {
        // RTLD_NOW resolves the module's symbols here, so an unresolved function becomes a refusal
        // with a reason instead of ending the program in the middle of a write.
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* said = dlerror();
            refused(said != nullptr ? said : name);
            continue;
        }
        const auto entry = reinterpret_cast<const NetcdfModule* (*)()>(dlsym(handle, kNetcdfModuleEntry));
        const NetcdfModule* module = entry != nullptr ? entry() : nullptr;
        // The module carries the layout value it was compiled with; comparing it before writeGrid
        // or newCache is called keeps the two sides from exchanging structures they lay out
        // differently.
        if (module == nullptr || !(module->layout == NetcdfModuleLayout{})) {
            refused(name + " is not this build's netCDF module");
            continue;
        }
        loaded.module = module;
        return loaded;
    }
    return loaded;
}

// The module, loaded once per process; a FATAL entry (26) when it cannot be.
const NetcdfModule& Module(DiagStream* log)
{
    // A failed load is remembered as well: later calls report the same reasons without trying
    // again.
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
{
    settings_.log = log;
    // May point into this very object, which a copied writer would get wrong; a shared record must
    // outlive the writer.
    settings_.record = shared != nullptr ? shared : &ownRecord_;
}

void NcGridWriter::SetGeoreference(double xOrigin, double yOrigin, double cellSize)
{
    settings_.xOrigin = xOrigin;
    settings_.yOrigin = yOrigin;
    settings_.cellSize = cellSize;
}

// Only the pointer is kept, and the values are read when a file is created, so the array must live
// until then.
void NcGridWriter::SetLatitudes(const double* values)
{
    settings_.latitudes = values;
    settings_.hasLatitudes = true;
}

void NcGridWriter::SetLongitudes(const double* values)
{
    settings_.longitudes = values;
    settings_.hasLongitudes = true;
}

// Makes later writes look the variable up instead of defining it. The path does not count as
// created, so its first write still replaces the file.
void NcGridWriter::AddFileVariable(const std::string& path, const std::string& variable)
{
    settings_.record->variables.emplace_back(path, variable);
}

void NcGridWriter::WriteGrid(int doubleFlag, const double* doubleField, const float* floatField,
                             const std::string& path, const std::string& variable, double nodata, double cellSize,
                             int rows, int columns, int year, int month, int day, int hour, int minute)
{
    // gridCellSize becomes the "default_cellsize" attribute, while the spacing of "x" and "y"
    // comes from SetGeoreference.
    Module(settings_.log)
        .writeGrid({.writer = settings_,
                    .doubleFlag = doubleFlag,
                    .doubleField = doubleField,
                    .floatField = floatField,
                    .path = &path,
                    .variable = &variable,
                    .nodata = nodata,
                    .gridCellSize = cellSize,
                    .rows = rows,
                    .columns = columns,
                    .year = year,
                    .month = month,
                    .day = day,
                    .hour = hour,
                    .minute = minute});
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
    // The core stays, emptied, and remembers whether the last grid had a time axis, so ReadNcTime
    // still works and reopens its file.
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
    // The answer concerns the last grid read, not `path`. A stored 1500 minutes gives "1970-1-2
    // 01:0:00".
    if (!cache.HasTimeAxis()) return {};
    return cache.Core().ReadTime(path, position);
}
