// Control-file preprocessing and reading: symbols, comments and joins into
// the internal copy, then sections, values, words and lines read from it.
#include <string>

#include "frame/control_file.h"
#include "frame/model_error.h"
#include "settings/preprocess.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SmallModel& model = fuzz::Model();
    const std::string path = fuzz::InputFile(data, size, "basin.ctl");
    try {
        // The sections are then read from the copy this returns, not from the input, so both
        // stages see the fuzzed bytes.
        const std::string copy = CompileControlSymbols(model.log, path);
        ControlFile file;
        if (!file.TryOpen(copy)) return 0;
        for (const char* section : {"[ExternalCoupling]", "[SpinUp]", "[substance_transport]", "[model_time]"}) {
            // A section that is absent is skipped, so an input needs only one of the four names to
            // reach the readers.
            if (!file.SeekSection(&model.log, section, SectionLookup::Optional)) continue;
            int count = 0;
            double value = 0.0;
            std::string word;
            std::string rest;
            file.TryReadValue("%d", count, rest);
            file.TryReadValue("%lf", value, rest);
            file.TryReadValue("%s", word, rest);
            // The cap bounds the words taken, which leaves text for the line loop below in longer
            // inputs.
            for (int k = 0; k < 50 && file.ReadWord(word); ++k) {
            }
            std::string line;
            for (int k = 0; k < 50 && file.ReadLine(line); ++k) {
            }
            // The catch lies outside the section loop, so a failure here also ends the run for the
            // remaining sections.
            file.ReadValue(&model.log, "%d", count, "count", "fuzz", rest);  // may raise 17
        }
    } catch (const ModelError&) {
    }
    return 0;
}
