// The ends of a lake's water-level/volume table, for readers of observed
// levels that must not leave it: the data assimilation takes an observed
// level outside them as the nearest end.
#pragma once

class LevelVolumeTableEnds {
public:
    virtual ~LevelVolumeTableEnds() = default;
    // [m] The lowest and the highest level of the table; false without one.
    virtual bool LevelTableEnds(double& lowest, double& highest) const = 0;
};
