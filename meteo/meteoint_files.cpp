// The files a meteorological input reads, for the start-up's check that no
// output of the run overwrites them.
#include "meteo/meteoint.h"

std::vector<std::string> meteointerpol::InputFiles() const
{
    std::vector<std::string> files;
    for (int i = 0; i < params.stationFileLines && i < static_cast<int>(stationFiles.size()); ++i) {
        const std::string& name = stationFiles[static_cast<std::size_t>(i)].name;
        if (!name.empty()) files.push_back(name);
    }
    if (!params.regressionFileName.empty()) files.push_back(params.regressionFileName);
    if (params.szenUse != 0) {
        for (const std::string& name : params.scenarioFiles) {
            if (!name.empty()) files.push_back(name);
        }
    }
    return files;
}
