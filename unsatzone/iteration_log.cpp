/*
 * Formats the solver's iteration notes one at a time and appends them to the model log.
 */
#include "unsatzone/iteration_log.h"

#include <cstdio>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/c_file.h"

void AppendIterationNotes(DiagStream* log, const std::string& path, int day, int month, int hour,
                          const std::vector<unsatkernels::IterationLogNote>& notes)
{
    // Returning before the open means a step without notes neither creates nor touches the file.
    if (notes.empty()) return;
    CFile file = OpenCFile(path, "a");
    if (!file) fatal(log, err::kModelLogOpen, "error opening log-file ", path);
    char line[160];
    for (const auto& note : notes) {
        const std::size_t len = unsatkernels::FormatIterationNote(line, sizeof line, day, month, hour, note.row,
                                                                  note.column, note.iterations, note.error);
        // The returned length bounds the write, not a terminator.
        std::fwrite(line, 1, len, file.get());
    }
}
