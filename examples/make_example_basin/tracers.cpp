// make_example_basin: the tracers of --tracer and --two-tracers.
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

namespace {

const char* const kTracerTail =
    " statcode = 2001 gridcode = 5 path = t_ statext = sta gridext = grd";

}  // namespace

// The concentration of the second tracer's input [mg/l]: 0.5 to 2.5 in
// steps along the valley and across it, so that no two neighbours agree.
double SecondTracerInput(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return 0.5 + 0.5 * ((row + 2 * column) % 5);
}

// "[substance_transport]" with tracer one (and two), their input grids as
// standard grids, and C0 of every reservoir: 1 for tracer one, 0 for two.
void MakeTracers(std::vector<Section>& sections, int count)
{
    Section* transport = FindSection(sections, "substance_transport");
    transport->lines = {std::to_string(count) + "       number of tracers",
                        std::string("one non_radioactive evaporating min_conc = 0 max_conc = 1e9 mg/l soilini = 1 "
                                    "gwini = 1") +
                            kTracerTail};
    if (count > 1) {
        transport->lines.push_back(
            std::string("two non_radioactive non_evaporating min_conc = 0 max_conc = 1e9 mg/l soilini = 0 gwini = 0") +
            kTracerTail);
    }
    Section* grids = FindSection(sections, "standard_grids");
    for (int i = 1; i <= count; ++i) {
        grids->lines.push_back("trin" + std::to_string(i) + ".asc concflux_tracer_" + std::to_string(i) +
                               "_input 0");
    }
    grids->lines[0] = std::to_string(grids->lines.size() - 1) + "       number of standard grids";
    Section* routing = FindSection(sections, modulename::kRouting);
    if (routing == nullptr) return;
    for (std::string& line : routing->lines) {
        const size_t at = line.find("C0 = 0 ");
        if (line.rfind("SP ", 0) == 0 && at != std::string::npos) line.replace(at, 6, "C0 = 1");
    }
}

// trin1.asc (1 on the valley) and trin2.asc (SecondTracerInput).
bool WriteTracerGrids(const std::filesystem::path& folder, const ValleyShape& shape, int count)
{
    const bool first = Write(folder / "trin1.asc", shape.Grid([&](int row, int column) {
        return shape.Contains(row, column) ? 1.0 : kNodata;
    }));
    return first && (count < 2 || Write(folder / "trin2.asc", shape.Grid([&](int row, int column) {
                         return SecondTracerInput(shape, row, column);
                     })));
}

}  // namespace examplebasin
