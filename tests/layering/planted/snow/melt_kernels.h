#pragma once

// Planted: a class in a kernel header; the struct and the enum class are
// what kernel headers hold.
struct MeltInput {
    double temperature = 0.0;  // [deg C]
};

enum class MeltMethod { DegreeDay };

class MeltTable {
public:
    double Melt(const MeltInput& in) const noexcept;
};
