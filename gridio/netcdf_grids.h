// The netCDF objects every model object owns: NcGridWriter writes grids into
// netCDF files (opened and closed at every write), NcFileCache keeps the
// netCDF files read through it open until the owner's DeleteModule.
//
// Placeholders: the netCDF grid input and output are not built yet, so both
// classes hold nothing. A model object creates them with its log and
// destroys them in DeleteModule.
#pragma once

class DiagStream;

class NcGridWriter {
public:
    explicit NcGridWriter(DiagStream* log) : log_(log) {}
    virtual ~NcGridWriter() = default;
    NcGridWriter(const NcGridWriter&) = delete;
    NcGridWriter& operator=(const NcGridWriter&) = delete;

protected:
    DiagStream* log_ = nullptr;
};

class NcFileCache {
public:
    explicit NcFileCache(DiagStream* log) : log_(log) {}
    virtual ~NcFileCache() = default;
    NcFileCache(const NcFileCache&) = delete;
    NcFileCache& operator=(const NcFileCache&) = delete;

protected:
    DiagStream* log_ = nullptr;
};
