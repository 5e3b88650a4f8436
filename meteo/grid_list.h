// GridList: the dated list of already interpolated grids of method 9.
//
// Layout: the header of a station file (meteo/station_file.h, read with its
// reader): the first number after the labels of lines 2, 3 and 4 is the cell
// size, the x and the y origin [m] of the listed grids. From line 6 on one
// entry per line: year month day hour [minute] [additional columns] grid
// file; the rest of the line is ignored. Years below 100 count from 1900.
// The file "-9999" stands for no new grid (the last grid is read again).
// A netCDF file named without a slice index gives the slice whose time is
// the entry's date (the last grid's date for "-9999"); a date its time axis
// lacks stops the run.
//
// The list is opened for the start search, then again at the first advance
// and kept open, carrying its own position, until the end date or its end;
// SIGINT is ignored only during each read.
//
// Errors thrown: 49 (cannot open; a date that is no whole number), 50
// (cannot close), 51 (the start date is not in the list).
#pragma once

#include <cstdint>
#include <string>

#include "frame/model_date.h"
#include "meteo/input_text_file.h"

class DiagStream;

class GridList {
public:
    std::string name;
    int additionalColumns = 0;
    bool minuteColumn = false;

    // The current entry.
    ModelDate date;
    std::string gridName;
    // The last entry that named a grid, and its date; empty until one did.
    std::string lastValidGridName;
    ModelDate lastValidDate;

    int64_t readPosition = 0;
    int64_t rewindPosition = 0;
    int64_t startPosition = 0;

    // Finds the entry of `start` (day, month, year, hour and minute) and
    // makes it current.
    void SeekStartDate(DiagStream& log, const std::string& inputName, const ModelDate& start);
    // Makes the next entry current. True when the list ended instead (the
    // current date reached `endKey`, or the list has no further entry); the
    // list is closed then, and stays ended until the rewind.
    bool NextEntry(DiagStream& log, DateKey endKey);
    // Whether an entry follows the current one; the list reads on from where
    // it stood.
    bool HasNextEntry(DiagStream& log);
    // Back to the start entry: the next NextEntry reopens the list there.
    void Rewind(const ModelDate& start);
    bool IsOpen() const { return file_.IsOpen(); }

private:
    // The date columns and the grid name of one entry; false at the end of
    // the list.
    bool ReadEntry(DiagStream& log, ModelDate& entry, std::string* grid);
    void Close(DiagStream& log);

    InputTextFile file_;
    std::string token_;
    bool ended_ = false;  // until the rewind
};
