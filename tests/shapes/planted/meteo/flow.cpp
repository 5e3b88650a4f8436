// The same comparisons outside the folders that hold method enums: not reported.
#include <vector>

enum class FlowMethod { kinematic, diffusive };

struct Settings {
    int method;
    std::vector<int> methods;
};

// Turns the number into the enum once: allowed.
FlowMethod ParseFlowMethod(int method)
{
    if (method == 1) return FlowMethod::kinematic;
    switch (method) {
    case 2: return FlowMethod::diffusive;
    }
    return FlowMethod::kinematic;
}

double Step(const Settings& settings, int kind, double q)
{
    if (settings.method == 2) q *= 0.5;
    if (3 <= settings.method) q += 1.0;
    // settings.method == 4 in a comment, and in a text:
    const char* note = "method == 5";
    if (settings.methods.size() == 2) q -= 1.0;  // the last name part is size
    if (settings.method > kind) q -= 2.0;        // no literal
    switch (settings.method) {
    case 1:
        q += 2.0;
        break;
    }
    switch (kind) {
    case 1:
        q += 3.0;
        break;
    }
    return note ? q : 0.0;
}
