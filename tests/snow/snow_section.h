// The "[snow_model]" section of the snow tests, every value a field that a
// test may change: Text() gives the whole section as the model reads it
// (head, parameters, output names and codes, "readgrid", and for methods
// above 4 or with extraBlock the block of the slide and radiation values),
// ExtraBlockText() that block alone, for a control file that already has
// the rest.
#pragma once

#include <string>

namespace snowtests {

struct SnowSection {
    std::string moduleSwitch = "1";
    std::string step = "60";
    std::string method = "1";
    std::string transzone = "1";
    std::string T0R = "0";
    std::string T0 = "0";
    std::string CWH = "0.1";
    std::string CRFR = "0.5";
    std::string DDF = "3";
    std::string c0 = "3";
    std::string c1 = "3";
    std::string z0 = "0.01";
    std::string RMFMIN = "1";
    std::string RMFMAX = "3";
    std::string ALBsnow_min = "0.4";
    std::string ALBsnow_max = "0.85";
    std::string statisticsCode = "2001";
    std::string readgrid = "0";
    std::string writeCode = "0";
    // Methods above 4.
    std::string E1 = "snowtemp.asc";
    std::string maxDepositionSlope = "55";
    std::string maxDepositionFactor = "1";
    std::string minSlideSlope = "30";
    std::string slideMassFrac = "0.01";
    std::string LWINcorr = "1";
    std::string LWOUTcorr = "1";
    std::string E22 = "1 EnBalScaling";
    bool extraBlock = false;  // also for methods 1..4

    std::string Text() const
    {
        std::string t = "[snow_model]\n" + moduleSwitch + " switch\n" + step + " time interval\n" + method +
                        " method\n" + transzone + " transzone\n" + T0R + " T0R\n" + T0 + " T0\n" + CWH + " CWH\n" +
                        CRFR + " CRFR\n" + DDF + "\n" + c0 + "\n" + c1 + "\n" + z0 + " z0\n" + RMFMIN + " RMFMIN\n" +
                        RMFMAX + " RMFMAX\n" + ALBsnow_min + " ALBsnow_min\n" + ALBsnow_max + " ALBsnow_max\n";
        for (const char* name : {"rain", "snow", "snowdays", "snowage"}) {
            t += Grid(std::string(name) + ".asc") + Statistic(std::string(name) + ".stat");
        }
        t += Statistic("albedo.stat");
        t += Grid("outflow.asc") + Statistic("outflow.stat") + Grid("meltonly.asc") + Statistic("meltonly.stat");
        t += Grid("solid.asc") + Grid("liquid.asc") + Statistic("storage.stat") + Grid("total.asc");
        t += readgrid + " readgrid\n";
        if (extraBlock || std::stoi(method) > 4) t += ExtraBlockText();
        return t;
    }

    std::string ExtraBlockText() const
    {
        std::string t = E1 + "\n" + writeCode + "\n" + Statistic("snowtemp.stat");
        for (const char* name : {"surftemp", "input", "mobile", "deposition"}) {
            t += Grid(std::string(name) + ".asc") + Statistic(std::string(name) + ".stat");
        }
        return t + maxDepositionSlope + "\n" + maxDepositionFactor + "\n" + minSlideSlope + "\n" + slideMassFrac +
               "\n" + LWINcorr + "\n" + LWOUTcorr + "\n" + E22 + "\n";
    }

private:
    std::string Grid(const std::string& name) const { return name + "\n" + writeCode + "\n"; }
    std::string Statistic(const std::string& name) const { return name + " " + statisticsCode + "\n"; }
};

}  // namespace snowtests
