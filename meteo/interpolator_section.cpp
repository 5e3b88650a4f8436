/*
 * Turns whole lines of an interpolator's control section into plain records, without touching a
 * file or the log. The optional keys of a station-file line are found by text search; the other
 * lines are converted item by item from the left. Those chains stop at the first item that fails,
 * so later fields keep their defaults, and the count of items read goes back in the record for the
 * caller to judge.
 */
#include "meteo/interpolator_section.h"

#include "meteo/input_text_file.h"

namespace {

// The number after the first "=" that follows `key`, when there is one.
std::optional<double> KeyValue(std::string_view line, std::string_view key)
{
    const size_t at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t equals = line.find('=', at + key.size());
    if (equals == std::string_view::npos) return std::nullopt;
    // White space after the sign is skipped by the conversion, so "xmin = 5" and "xmin=5" both
    // give 5.
    LineScanner scanner(line.substr(equals + 1));
    double value = 0.0;
    if (!scanner.Number(value)) return std::nullopt;
    return value;
}

}  // namespace

bool ParseStationFileLine(std::string_view line, StationFileLine& result)
{
    LineScanner scanner(line);
    if (!scanner.Word(result.fileName)) return false;
    constexpr std::string_view kAdditionalColumns = "AdditionalColumns=";
    if (const size_t at = line.find(kAdditionalColumns); at != std::string_view::npos) {
        LineScanner columns(line.substr(at + kAdditionalColumns.size()));
        int n = 0;
        // Without a readable number the count already in the record stands, 0 in a fresh one.
        if (columns.Integer(n)) result.additionalColumns = n;
    }
    result.xmin = KeyValue(line, "xmin");
    result.xmax = KeyValue(line, "xmax");
    result.ymin = KeyValue(line, "ymin");
    result.ymax = KeyValue(line, "ymax");
    return true;
}

GifMappingLine ParseGifMappingLine(std::string_view line)
{
    GifMappingLine r;
    LineScanner s(line);
    s.Number(r.f1) && s.Number(r.x1) && s.Integer(r.threshold) && s.Number(r.f2) && s.Number(r.x2);
    r.items = s.Count();
    return r;
}

RegressionParameterLine ParseRegressionParameterLine(std::string_view line)
{
    RegressionParameterLine r;
    LineScanner s(line);
    s.Number(r.lowerInversion) && s.Number(r.upperInversion) && s.Number(r.tolerance) && s.Number(r.overlap) &&
        s.Number(r.clusterRange) && s.Number(r.upperLapseRate);
    r.items = s.Count();
    return r;
}

LapseRateLine ParseLapseRateLine(std::string_view line)
{
    LapseRateLine r;
    LineScanner s(line);
    s.Number(r.lapseRate) && s.Number(r.inversionHeight) && s.Number(r.fixedUpperLapseRate) && s.Word(r.text);
    r.items = s.Count();
    // The text is the fourth item, so a line with fewer items leaves it empty and the switch off.
    r.pType = r.text.find("P-type") != std::string::npos;
    return r;
}
