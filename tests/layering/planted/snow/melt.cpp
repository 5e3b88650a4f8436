// The meteorology's kernels are linked; the shared names are planted.
#include "meteo/rain_kernels.h"
#include "snow/melt.h"
#include "snow/melt_kernels.h"

void Bind(Model& model)
{
    const int index = model.FindGrid("shared_grid", false);
    model.RequireOneOfThreeGrids(kRain, "other_shared",
                                 "no free grid");
    model.RequireGrid("only_snow");
    model.RequireGrid(Numbered("shared_grid", index));
}
