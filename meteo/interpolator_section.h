// The whole-line entries of an interpolator's control section, parsed apart
// from the file so that their rules can be checked on their own:
//
//   station-file line  "<file> [AdditionalColumns=<n>] [xmin = <v>] ..."
//                      the first token is the file; "AdditionalColumns="
//                      and the window keys "xmin", "xmax", "ymin", "ymax"
//                      (each followed, anywhere after it, by "=" and a
//                      number) may stand anywhere on the line
//   GIF mapping        "f1 x1 threshold f2 x2"                  (method 9)
//   regression line    "lower upper tolerance overlap cluster [lapse]"
//                                                               (methods 10, 11)
//   lapse-rate line    "lapse [inversion upper-lapse [text]]"   (method 12);
//                      "P-type" anywhere in the text switches P-type on
//
// Numbers are read one after the other as the C library's scanf reads
// "%lf" and "%d" (a number may end inside a token); a text is the next
// token of any length. The item counts are what the section reader checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct StationFileLine {
    std::string fileName;
    int additionalColumns = 0;
    std::optional<double> xmin;
    std::optional<double> xmax;
    std::optional<double> ymin;
    std::optional<double> ymax;
};

// False when the line holds no token.
bool ParseStationFileLine(std::string_view line, StationFileLine& result);

struct GifMappingLine {
    int items = 0;  // as scanf counts them; -1 for an empty line
    double f1 = 0.0;
    double x1 = 0.0;
    int threshold = 0;
    double f2 = 0.0;
    double x2 = 0.0;
};
GifMappingLine ParseGifMappingLine(std::string_view line);

struct RegressionParameterLine {
    int items = 0;
    double lowerInversion = 0.0;  // [m]
    double upperInversion = 0.0;  // [m]
    double tolerance = 0.0;
    double overlap = 0.0;  // a whole number, tested by the reader
    double clusterRange = 0.0;
    double upperLapseRate = -9999.0;  // above the upper inversion; -9999 when not given
};
RegressionParameterLine ParseRegressionParameterLine(std::string_view line);

struct LapseRateLine {
    int items = 0;
    double lapseRate = 0.0;
    double inversionHeight = -9999.0;      // [m] -9999 when not given
    double fixedUpperLapseRate = -9999.0;  // -9999 when not given
    std::string text;
    bool pType = false;
};
LapseRateLine ParseLapseRateLine(std::string_view line);
