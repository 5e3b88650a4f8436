/*
 * Builds the header lines of one cell's point files, creates those files and empties their
 * buffers. Create must come first: it fills the optional buffers, and until then the other methods
 * find every slot empty and do nothing. The ControlPointFile value is the shared index of paths,
 * headers and buffers, so these arrays stay aligned whatever order a loop visits them in. Three
 * separate tables fix the creation order and the two flush orders.
 */
#include "unsatzone/control_point.h"

#include "frame/diag_stream.h"

namespace uzpoint {

namespace {

// Creation order of the files.
constexpr ControlPointFile kCreationOrder[] = {kFileHeads,      kFileOtherData, kFileTheta,      kFileBottomFlux,
                                               kFileEtrDetail, kFileInterflow, kFileTemperature};
// Flush order of the full buffers after a sub-interval.
constexpr ControlPointFile kFullFlushOrder[] = {kFileBottomFlux, kFileTheta,     kFileHeads,     kFileTemperature,
                                                kFileOtherData,  kFileEtrDetail, kFileInterflow};
// Flush order of every buffer.
constexpr ControlPointFile kFlushAllOrder[] = {kFileBottomFlux, kFileTheta,     kFileHeads,      kFileOtherData,
                                               kFileEtrDetail,  kFileInterflow, kFileTemperature};

// The 18 labels stand in OtherDataValue order, since a column is tied to its value only by
// position. There is no leading tab, so the first label directly follows the cell label.
constexpr const char* kOtherDataLabels =
    "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT"
    "\tAlbedo\tRSE";

}  // namespace

std::array<std::string, kControlFileCount> ControlPointHeaders(int row, int column, int L, int landuseLayers)
{
    std::array<std::string, kControlFileCount> h;
    h[kFileBottomFlux] = LayerPointHeader(ControlPointLabel("q_bottom", row, column), 1, L);
    h[kFileTheta] = LayerPointHeader(ControlPointLabel("theta", row, column), 1, L);
    h[kFileHeads] = LayerPointHeader(ControlPointLabel("hhyd", row, column), 1, L);
    std::string other = "YY\tMM\tDD\tHH\t" + ControlPointLabel("otherdata", row, column) + kOtherDataLabels;
    // Each land-use layer appends six labels, matching kOtherValuesPerLanduseLayer; the tab goes
    // in front because the fixed labels end without one.
    for (int i = 1; i <= landuseLayers; ++i) {
        const std::string n = std::to_string(i);
        other += "\tLAI_" + n + "\tVCF_" + n + "\tRSC_" + n + "\tRSI_" + n + "\tROOT_" + n + "\tZ0_" + n;
    }
    h[kFileOtherData] = other + "\n";
    // Levels start at 0 here, as the buffer's first index does in Create, because entry 0 holds
    // the soil evaporation.
    h[kFileEtrDetail] = LayerPointHeader(
        ControlPointLabel("etr", row, column) + "(etr[0] is evaporation from first layer)", 0, L);
    h[kFileInterflow] = LayerPointHeader(ControlPointLabel("interflow_per_layer", row, column), 1, L);
    h[kFileTemperature] = LayerPointHeader(ControlPointLabel("temper", row, column), 1, L);
    return h;
}

const char* ControlPointCreateFailure(ControlPointFile file)
{
    switch (file) {
    case kFileBottomFlux:
        return "error opening file for bottom fluxes (single point) \n-> check disk space or user rights";
    case kFileTheta:
        return "error opening file for soil theta (single point) \n-> check disk space or user rights";
    case kFileHeads:
        return "error opening file for hydraulic head (single point) \n-> check disk space or user rights";
    case kFileOtherData:
        return "error opening file for other detail data (single point) \n-> check disk space or user rights";
    case kFileEtrDetail:
        return "error opening file for transpiration/evaporation per layer (single point) \n-> check disk space or "
               "user rights";
    case kFileInterflow:
        return "error opening file for interflow (single point) \n-> check disk space or user rights";
    case kFileTemperature:
        return "error opening file for soil temperatures (single point details) \n-> check disk space or user rights";
    // The count is no file; it is listed so that the switch names every enumerator, and it ends in
    // the empty text below.
    case kControlFileCount:
        break;
    }
    return "";
}

void ControlPointFiles::Create(DiagStream& log, const Layout& layout)
{
    layout_ = layout;
    const int L = layout.layers;
    // With two land-use layers this gives 6 * 2 + 18 = 30 values, at indices 1 to 30.
    const int otherValues = kOtherValuesPerLanduseLayer * layout.landuseLayers + static_cast<int>(kOtherFixedCount);
    for (ControlPointFile f : kCreationOrder) {
        // The slot stays empty without heat transfer, which is why the loops over the buffers test
        // each one before using it.
        if (f == kFileTemperature && !layout.temperature) continue;
        const int first = f == kFileEtrDetail ? 0 : 1;
        const int last = f == kFileOtherData ? otherValues : L;
        buffers_[f].emplace(layout.paths[f], first, last, L);
    }
    // Set once the buffers stand but before any file is created, so it speaks for the buffers and
    // not for files on disk.
    exists_ = true;
    // All seven headers are built, the temperature one too, even when its buffer is absent and the
    // text goes unused.
    const auto headers = ControlPointHeaders(layout.row, layout.column, L, layout.landuseLayers);
    for (ControlPointFile f : kCreationOrder) {
        if (buffers_[f]) buffers_[f]->CreateFile(log, headers[f], ControlPointCreateFailure(f));
    }
}

void ControlPointFiles::RegisterFiles(RunFileRegistry& files) const
{
    // Goes through the slots in enum order, which differs from the creation order.
    for (const std::optional<PointFileBuffer>& buffer : buffers_) {
        if (buffer) files.Written("a file of the soil model's control point", buffer->Path());
    }
}

void ControlPointFiles::WritePendingHeaders(DiagStream& log)
{
    for (std::optional<PointFileBuffer>& buffer : buffers_) {
        if (buffer) buffer->WritePendingHeader(log);
    }
}

void ControlPointFiles::FlushFull(DiagStream& log)
{
    // A buffer that is not yet full keeps its records for a later call or for FlushAll.
    for (ControlPointFile f : kFullFlushOrder) {
        if (buffers_[f] && buffers_[f]->Full()) buffers_[f]->Flush(log);
    }
}

void ControlPointFiles::FlushAll(DiagStream& log)
{
    for (ControlPointFile f : kFlushAllOrder) {
        if (buffers_[f]) buffers_[f]->Flush(log);
    }
}

}  // namespace uzpoint
