// Time-series tables: the leading lines, the header, the first data line
// and every block of rows, with a small buffer so that blocks are reread.
#include "frame/model_error.h"
#include "frame/time_series_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::InputFile(data, size, "series.txt");
    try {
        TimeSeriesTable table(path, 0, 256);
        for (int k = 0; k < 100000 && (table.State() == TimeSeriesTable::kMoreRows ||
                                       table.State() == TimeSeriesTable::kLastBlock);
             ++k) {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0;
            table.GetRowDate(year, month, day, hour, minute);
            table.GetValue(0);
            table.NextRow();
        }
    } catch (const ModelError&) {
    }
    return 0;
}
