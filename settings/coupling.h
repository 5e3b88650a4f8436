// The external coupling: the settings of "[ExternalCoupling]" and the
// records of the grids and statistics exchanged with a coupled program.
//
// orvanvzo64 can run in lock-step with another program: at a fixed interval
// it waits for that program's semaphore file, takes the grids it wrote into
// the model's own grids, runs on, then writes its own grids and statistics
// and publishes a semaphore file of its own (app/doravaro_sync.cpp).
//
// "[ExternalCoupling]" (optional, and read silently when it is missing;
// single values first on their line, the rest of the line free text; list
// items are consecutive words, so line ends count as blanks, and the rest of
// the line after a list's last item is skipped):
//   <mode>                 0 off (nothing more is read), 1 coupled, other
//                          values: read, but the run does not synchronise
//   <semaphore file>       whose appearance announces the other's grids
//   <wait interval>        [ms] between two looks for it
//   <letter>               first character of the line: I every step,
//                          H hourly, D daily, M monthly, Y yearly
//   <external time step>   [min] the other program's step
//   <n> then n x: <file> <grid name> <fill code> <rename code>
//                          grids to read; rename 0 deletes the file after
//                          reading, 1 renames it, other values leave it
//   <n> then n x: <file> <grid name> <write code>      grids to write
//   <n> then n x: <file> <statistic> <write code>      statistics to write
//   <inform file>          the semaphore file published for the other
//   <inform content>       the text published in it
//
// Write codes: exactly "Sum" (sum since the last exchange), exactly "Mean"
// (mean since the last exchange), any code beginning "SumTotal" (sum since
// the start of the run, with end-of-day/-month/-year copies by its suffix,
// see PeriodFilesOf), any other word (the current values).
//
// BindExternalEntities ties every grid to the grid-table entry of that name
// (which must hold data) and every statistic to the first registered
// statistics file whose name text, blanks turned into "_", contains the
// given text (case-sensitive).
//
// orvanvco64 reads the section in the same state but never binds or uses it.
//
// Errors thrown: 14 (copy cannot be opened), 17 (a single value), 10 (letter
// or list items), 1003 / 1004 (a grid to read / to write without a grid of
// that name holding data), 1005 (no statistic contains the text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/zonal_statistic.h"

// How an exchanged grid or statistic is written.
enum class CouplingWriteKind {
    Sum,       // exactly "Sum": since the last exchange, reset after it
    Mean,      // exactly "Mean": mean since the last exchange, reset after it
    SumTotal,  // begins with "SumTotal": since the start, never reset
    Current,   // any other word: the current values, nothing accumulated
};

CouplingWriteKind CouplingWriteKindOf(std::string_view code);

// Which end-of-period copies a "SumTotal" code asks for.
struct PeriodFiles {
    bool day = false;
    bool month = false;
    bool year = false;
    friend bool operator==(const PeriodFiles&, const PeriodFiles&) = default;
};

// "SumTotal_D..." day files; "SumTotal_M..." and "SumTotal_DM..." month
// files; "SumTotal_Y", "SumTotal_MY" and "SumTotal_DMY..." year files.
// Nothing for other codes.
PeriodFiles PeriodFilesOf(std::string_view code);

enum class PeriodKind { Day, Month, Year };

// The file name of an end-of-period copy: the directory part of `fileName`
// (through its last "/"), then "SumTotal_EndOf_Day_YYYY_MM_DD_",
// "SumTotal_EndOf_Month_YYYY_MM_" or "SumTotal_EndOf_Year_YYYY_", then the
// base name.
std::string EndOfPeriodFileName(std::string_view fileName, PeriodKind period, int year, int month, int day);

// One exchanged grid.
struct CouplingGridEntry {
    std::string fileName;
    std::string entity;     // grid name in the grid table
    int fillCode = 0;       // grids to read: fill mode of the grid reader
    int renameCode = 0;     // grids to read: 0 delete, 1 rename, else keep
    std::string writeCode;  // grids to write
    CouplingWriteKind kind = CouplingWriteKind::Current;
    int gridIndex = 0;      // bound grid-table entry; 0 until bound
    Grid2D accumulator;     // Sum, Mean and SumTotal grids to write
};

// One exchanged statistic.
struct CouplingStatisticEntry {
    std::string fileName;
    std::string entity;  // a part of the registered name text
    std::string writeCode;
    CouplingWriteKind kind = CouplingWriteKind::Current;
    // A copy of the registry entry: it shares the statistic's arrays.
    StatisticsRegistryEntry bound;
    bool isBound = false;
};

// What the settings object keeps of the coupling.
struct CouplingSettings {
    int mode = 0;
    std::string semaphoreFile;
    int64_t waitInterval = 100;  // [ms]
    char letter = 'I';
    int externalTimestep = 0;  // [min]
    std::vector<CouplingGridEntry> gridsToRead;
    std::vector<CouplingGridEntry> gridsToWrite;
    std::vector<CouplingStatisticEntry> statisticsToWrite;
    std::string informFile;
    std::string informContent;
    StatisticsRegistryEntry* registry = nullptr;
    int capacity = 0;
    int accumulatedSteps = 0;
    // MPIRegions (cells of other processes are not accumulated); null
    // without it.
    int processRegionIndex = 0;
};

// One of the letters I, H, D, M, Y.
bool IsCouplingLetter(char letter);
