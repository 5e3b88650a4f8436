// The brace-block rule texts: blocks read from a control file, cut into
// their inner blocks and searched for the keys of the special output and the
// assimilation rules with every reader.
#include <string>
#include <vector>

#include "frame/control_file.h"
#include "output/rule_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void ReadKeys(const std::string& text)
{
    for (const char* key : {"numfiles", "filename", "header", "ID", "Symbol", "Xcoords", "Ycoords", "Level", "="}) {
        int i = 0;
        double d = 0.0;
        std::string s;
        std::vector<double> doubles;
        std::vector<int> ints;
        try {
            GetIntValue(text, key, i);
            GetDoubleValue(text, key, d);
            GetStringValue(text, key, s);
        } catch (const RuleTextError&) {
        }
        GetDoubleList(text, key, doubles);
        GetIntList(text, key, ints);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::InputFile(data, size, "rules.ctl");
    ControlFile file;
    if (!file.TryOpen(path)) return 0;
    try {
        for (;;) {
            std::string block = ReadBraceBlock(file);
            ReadKeys(block);
            // Entity blocks are taken while the text still shrinks.
            while (block.find('{') != std::string::npos) {
                const std::size_t before = block.size();
                ReadKeys(SplitBraces(block));
                if (block.size() == before) break;
            }
        }
    } catch (const RuleTextError&) {
    }
    return 0;
}
