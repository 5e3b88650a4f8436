#include "unsatzone/lake_kernels.h"

#include <algorithm>

namespace unsatkernels {

bool IsLakeCell(double lakeCode, double zone, double region, int process, double nodata) noexcept
{
    if (zone == nodata) return false;
    if (static_cast<int>(region) != process) return false;
    return lakeCode != nodata && lakeCode >= 0.0;
}

bool IsRoutedLakeCode(double lakeCode, const std::vector<int>& routedCodes) noexcept
{
    return std::binary_search(routedCodes.begin(), routedCodes.end(), static_cast<int>(lakeCode));
}

LakeCellActions LakeActions(LakeInitMethod method, int readgrid, double ponding) noexcept
{
    LakeCellActions a;
    switch (method) {
    case LakeInitMethod::kKeepGrids:
        a.saturate = readgrid == 0 || (readgrid > 0 && ponding > kLakePondKeepGrids);
        break;
    case LakeInitMethod::kAdjustTerrain:
        a.saturate = readgrid == 0 || (readgrid > 0 && ponding > kLakePondAdjustTerrain);
        a.switchOffTerrain = a.saturate;
        a.lowerElevation = true;
        break;
    }
    // A read state holds the lake cells' water and table as the run that
    // wrote it left them (a pond's column loses water to the roots between
    // saturations): filling it again would make water no process books and
    // part the continued run from the unbroken one. The terrain is input,
    // read again: it is switched off on every lake cell as the cold start
    // of the run that wrote the state did, a pond dried up since or not.
    if (readgrid == 1 || readgrid == 3) {
        a.saturate = false;
        a.switchOffTerrain = method == LakeInitMethod::kAdjustTerrain;
    }
    return a;
}

void SaturateLakeColumn(const double* thetaSat, int n, double* theta) noexcept
{
    for (int k = 1; k <= n - 1; ++k) theta[k] = thetaSat[k];
}

}  // namespace unsatkernels
