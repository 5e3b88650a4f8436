// The water account a run writes (out/water_account.txt,
// app/basin_water_account.h), read back, and its closure worked out anew
// from the parts' columns: for every step and area (the basin, each
// subbasin) the sum over the parts of
//   entered + from_subbasins - to_subbasins - left - evaporated - change
// (what one part gives must reach another), and each part's own
//   entered + received - given + from_subbasins - to_subbasins - left
//   - evaporated - change,
// must be 0 within 1e-9 of the step's entered water, or 1e-9 mm where
// nothing entered; so must, on the basin, each part's from_subbasins -
// to_subbasins. The file's own residual column is not used: a part left
// out of the sum, or a column dropped, shows.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct WaterAccountRow {
    int step = 0;          // 1.. in the order of the file
    std::string subbasin;  // "basin" or the code
    std::string unit;      // "m3" or "mm"
    std::vector<double> values;  // after the unit column
};

struct WaterAccountFile {
    std::vector<std::string> columns;  // after the unit column
    std::vector<std::string> parts;    // in the order of their columns
    std::vector<WaterAccountRow> rows;

    // Fails the test (ADD_FAILURE) and returns an empty file when the file
    // is missing or holds a row that does not fit its header.
    static WaterAccountFile Read(const std::filesystem::path& path);
    // The column's index, -1 when there is none.
    int Column(const std::string& name) const;
    double Value(const WaterAccountRow& row, const std::string& column) const;
    // The rows of one area, by step.
    std::vector<const WaterAccountRow*> Area(const std::string& subbasin, const std::string& unit = "m3") const;
    // The areas: "basin" and the subbasin codes.
    std::vector<std::string> Areas() const;
    int Steps() const;
};

// The worst closure of an account.
struct WaterClosure {
    int steps = 0;
    double worstRatio = 0.0;     // |residual| / the bound; at most 1: it closes
    double worstResidualMm = 0.0;  // that residual in mm over the area
    int worstStep = 0;
    std::string worstArea;
    // The part whose own balance is worst (held change against its flows) and
    // that residual in mm; for the message.
    std::string worstPart;
    double worstPartMm = 0.0;
    int worstPartStep = 0;
    std::string worstPartArea;

    bool Closes() const { return steps > 0 && worstRatio <= 1.0; }
    std::string Text() const;
};

// `skipGiven`: a part whose given is left out of the sum (a test that the
// closure catches a missing column); empty for none.
WaterClosure CloseWaterAccount(const WaterAccountFile& file, const std::string& skipGiven = "");
// The same for one part's own balance (its flows against its change), with
// the bound of the step's entered water of the whole area.
WaterClosure CloseWaterPart(const WaterAccountFile& file, const std::string& part);

}  // namespace testsupport
