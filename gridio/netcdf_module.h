// The netCDF side of the grid files is a module of its own
// (liborvan_netcdf.so, next to the programs) that a program loads when it
// first writes or reads a netCDF grid. The netCDF library draws in some forty
// more (HDF5, the network and security libraries): loaded at every start
// they cost a run that reads no netCDF a few tens of milliseconds of the
// loader's work. NcGridWriter and NcFileCache (netcdf_grids.h) keep their
// interface and hand the work to the module; what crosses is below. The
// module takes DiagStream's and SigintGuard's code from the program, which
// exports them for it (netcdf_module.exports), so that there is one log and
// one deferred interrupt; its errors are the program's ModelError.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gridio/netcdf_grids.h"

// The module's file, looked for next to the program, then along the
// program's run path (the build's folder of programs).
inline constexpr const char* kNetcdfModuleFile = "liborvan_netcdf.so";
// The name the module's table is found by.
inline constexpr const char* kNetcdfModuleEntry = "orvan_netcdf_module";

// One NcGridWriter::WriteGrid: the writer's settings and record, and the
// call's arguments.
struct NcWriteRequest {
    NcWriterSettings writer;
    int doubleFlag = 0;
    const double* doubleField = nullptr;
    const float* floatField = nullptr;
    const std::string* path = nullptr;
    const std::string* variable = nullptr;
    double nodata = 0.0;
    double gridCellSize = 0.0;
    int rows = 0;
    int columns = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// NcFileCache's files, in the module.
class NcFileCacheCore {
public:
    virtual ~NcFileCacheCore() = default;
    virtual void ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable,
                          NcGridInfo& info, int index, int year, int month, int day, int hour, int minute,
                          std::string_view dateOwner) = 0;
    virtual void CloseAll() = 0;
    virtual bool HasTimeAxis() const = 0;
    virtual size_t OpenFileCount() const = 0;
    // ReadNcTime.
    virtual std::string ReadTime(const std::string& path, int position) = 0;
};

// What the program and the module must agree on: a module of another build
// (one copied along with an older program, say) is refused, not called.
struct NetcdfModuleLayout {
    int version = 1;
    size_t writeRequest = sizeof(NcWriteRequest);
    size_t gridInfo = sizeof(NcGridInfo);
    size_t writtenFiles = sizeof(NcWrittenFiles);
    bool operator==(const NetcdfModuleLayout&) const = default;
};

struct NetcdfModule {
    NetcdfModuleLayout layout;
    void (*writeGrid)(const NcWriteRequest& request);
    NcFileCacheCore* (*newCache)(DiagStream* log);  // owned by the caller
};

extern "C" const NetcdfModule* orvan_netcdf_module();
