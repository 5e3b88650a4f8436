// The iteration log of the column solver: one line per internal step that
// needed more than 100 iterations, appended to the model log after the cell
// loop (process 0 only), in the order the notes come (row, column, step).
//
// Errors thrown: 5 (the model log cannot be opened).
#pragma once

#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "unsatzone/column_grid_solver.h"

// Appends the notes' lines for the step of day, month and hour to the file
// `path` (opened "a", closed at once); nothing when there are no notes.
void AppendIterationNotes(DiagStream* log, const std::string& path, int day, int month, int hour,
                          const std::vector<unsatkernels::IterationLogNote>& notes);
