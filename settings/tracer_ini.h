// tracer_ini_class: the tracer settings of "[substance_transport]" (module
// name "tracer_ini"), read once per control file by its constructor.
//
// Control-file section "[substance_transport]" (required in every control
// file):
//   2                         number of tracers, decimal, at most 9
//   chloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l
//       soilini = 5 gwini = 10 statcode = 2001 gridcode = 3 path = /out/
//       statext = sta gridext = grd          (one line per tracer)
//   tritium radioactive half_time = 4500 d evaporating ...
// The first word names the tracer: its first three characters, upper case
// turned to lower case, "_"-filled when shorter; two tracers may not agree
// in these three. The keys may stand anywhere in the line, in any order:
//   "radioactive" | "non_radioactive"   required ("non_..." wins)
//   "half_time = <days> d"              required when radioactive, above 0
//   "evaporating" | "non_evaporating"   required ("non_..." wins)
//   "min_conc = x", "soilini = x", "gwini = x"   finite, not below 0
//   "max_conc = x [unit]"   unit "mg/l", "g/l", "kg/kg" or "Kg/Kg"; none at
//                           the end of the line means kg/kg; not stored;
//                           x finite and not below min_conc
//   "statcode = n", "gridcode = n", "path = w", "statext = w", "gridext = w"
//                           written with one blank before "="
// The records (frame/tracers.h) are handed out as a table whose entries 1..n
// are the tracers (entry 0 holds none); they live until DeleteModule.
//
// Errors, through the constructor's error code (nothing is thrown): 28
// (control file), 17 (section or count missing, count below 0), 58 (more than 9 tracers),
// 59 (two names alike), 56 (any other fault of a definition line), 11
// (cannot close), 103 (any other exception).
#pragma once

#include <vector>

#include "frame/tracers.h"
#include "settings/tracer_ini_contract.h"

class tracer_ini_class : public TracerSettingsContract {
public:
    static constexpr int kMaxTracers = 9;

    // Sets the count and the table only on success (error 0); without
    // tracers the table is null.
    tracer_ini_class(int& error, const ModelSettings& common, int& tracerCount, TracerSettings*& tracers);

    // Releases the records, then the model-object part.
    void DeleteModule() override;

    int GetTracerCount() const { return count; }

private:
    void ReadSection();
    void ReadTracer(int i, const std::string& line);

    int count = 0;
    std::vector<TracerSettings> records;  // 0..count, entry 0 unused
};
