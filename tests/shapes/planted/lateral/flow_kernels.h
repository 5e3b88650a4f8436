// A kernel takes the method's enum, never its number.
enum class FlowMethod { kinematic = 1, diffusive = 2 };

struct FlowInput {
    int method;  // reported: a field
    double depth;
};

struct FlowChoice {
    FlowMethod method;  // the enum: not reported
};

double FlowVelocity(FlowMethod method, double depth);
double FlowDepth(double q, const int surfaceMethod);  // reported: a parameter
int MethodCount();                                    // a function, not a parameter
