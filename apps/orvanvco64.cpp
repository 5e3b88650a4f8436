// orvanvco64: the TOPMODEL-style soil model with the meteorology, snow,
// interception, evapotranspiration and routing of orvanvzo64.
#include "app/modappli.h"

int main(int argc, char** argv)
{
    return OrvanMain(argc, argv, topmodel::Program(), [] { return std::make_unique<topmodel::ModellApplication>(); });
}
