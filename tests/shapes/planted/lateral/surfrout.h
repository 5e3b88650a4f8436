// The class of surface routing holds at most 20 data members; those of
// its nested structs are their own.
class surfaceroutingclass {
public:
    void Step();

private:
    struct Dump {
        int d0;
        int d1;
        int d2;
        int d3;
        int d4;
        int d5;
        int d6;
        int d7;
        int d8;
        int d9;
        int d10;
        int d11;
        int d12;
        int d13;
        int d14;
        int d15;
        int d16;
        int d17;
        int d18;
        int d19;
        int d20;
        int d21;
        int d22;
        int d23;
        int d24;
    };
    double m0;
    double m1;
    double m2;
    double m3;
    double m4;
    double m5;
    double m6;
    double m7;
    double m8;
    double m9;
    double m10;
    double m11;
    double m12;
    double m13;
    double m14;
    double m15;
    double m16;
    double m17;
    double m18;
    double m19;
    double m20;
};
