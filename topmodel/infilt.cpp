#include "topmodel/infilt.h"

infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& common, const std::string& /*moduleName*/)
    : bodenmodellklasse(common)
{
}
