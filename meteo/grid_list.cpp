/*
 * Walks a dated list of grid files by reading one row at a time into a date and a grid name. The
 * start search leaves the byte position behind the matching row; the first advance or look-ahead
 * reopens the file there, and later ones read on from where the stream stands. Once the end is
 * reached, the ended flag stops all reading until a rewind clears it.
 */
#include "meteo/grid_list.h"

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"

namespace {

constexpr int64_t kLastTwoDigitYear = 99;
constexpr int64_t kCentury = 1900;

}  // namespace

bool GridList::ReadEntry(DiagStream& log, ModelDate& entry, std::string* grid)
{
    ModelDate read{0, 0, 0, 0, 0};
    int64_t* const fields[] = {&read.year, &read.month, &read.day, &read.hour, &read.minute};
    const int dateColumns = minuteColumn ? 5 : 4;
    for (int k = 0; k < dateColumns; ++k) {
        if (!file_.ReadToken(token_)) return false;
        // The message shows the fields parsed so far; the bad one and those after it print as 0.
        if (!ParseWholeInteger(token_, *fields[k])) {
            fatal(log, err::kMeteoInputRead, "unreadable value in grid list ", name, ", row of ", read.day, ".",
                  read.month, ".", read.year, " ", read.hour, ":", read.minute);
        }
    }
    for (int k = 0; k < additionalColumns; ++k) {
        if (!file_.ReadToken(token_)) return false;
    }
    // 85 becomes 1985, while 2005 stays as it is.
    if (read.year <= kLastTwoDigitYear) read.year += kCentury;
    entry = read;
    // Without a grid argument the stream stops before the grid name, so the start search can still
    // read it or skip the row.
    if (grid != nullptr) {
        if (!file_.ReadToken(*grid)) return false;
        file_.SkipLine();
    }
    return true;
}

void GridList::SeekStartDate(DiagStream& log, const std::string& inputName, const ModelDate& start)
{
    log << "looking for starting date " << start.day << "." << start.month << "." << start.year << " for "
        << inputName << " in " << name << kEndEntry;
    if (!file_.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    for (int k = 0; k < 4; ++k) file_.SkipLine();
    bool dots = false;
    int64_t position = 0;
    while (!(date == start)) {
        if (file_.AtEnd()) {
            if (dots) log << kEndEntry;
            fatal(log, err::kMeteoStartDate, "\nfile ", name, " dosnt contain date ", start.day, ".", start.month,
                  ".", start.year, ", hour ", start.hour, "(feof)!");
        }
        file_.SkipLine();
        position = file_.Tell();
        ModelDate entry;
        if (!ReadEntry(log, entry, nullptr)) continue;
        date = entry;
        if ((entry.hour > 23 || (entry.hour == 0 && entry.minute == 0)) && entry.day == 1) {
            log << ".";
            dots = true;
        }
    }
    file_.ReadToken(gridName);
    file_.SkipLine();
    if (dots) log << kEndEntry;
    startPosition = position;
    readPosition = file_.Tell();
    Close(log);
}

void GridList::Close(DiagStream& log)
{
    if (file_.IsOpen() && file_.Close() != 0) fatal(log, err::kMeteoInputClose, "error closing ", name);
}

bool GridList::NextEntry(DiagStream& log, DateKey endKey)
{
    if (ended_) return true;
    // Tested before reading, so an entry at or past the end key can still become current, but none
    // after it.
    if (date.Key() >= endKey) {
        ended_ = true;
        Close(log);
        return true;
    }
    SigintGuard guard;
    if (!file_.IsOpen()) {
        if (!file_.Open(name, false)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
        file_.Seek(readPosition);
    }
    // Read into locals, so a row cut short leaves the current date and grid name untouched.
    ModelDate entry;
    std::string grid;
    if (!ReadEntry(log, entry, &grid)) {
        ended_ = true;
        Close(log);
        return true;
    }
    date = entry;
    gridName = grid;
    return false;
}

bool GridList::HasNextEntry(DiagStream& log)
{
    if (ended_) return false;
    SigintGuard guard;
    if (!file_.IsOpen()) {
        if (!file_.Open(name, false)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
        file_.Seek(readPosition);
    }
    const int64_t position = file_.Tell();
    ModelDate entry;
    std::string grid;
    const bool found = ReadEntry(log, entry, &grid);
    // Going back also clears the end-of-file state that a failed look-ahead sets.
    file_.Seek(position);
    return found;
}

void GridList::Rewind(const ModelDate& start)
{
    // The file is closed without a report: nothing was written to it.
    file_.Close();
    ended_ = false;
    readPosition = rewindPosition;
    date = start;
}
