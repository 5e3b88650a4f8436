// The rivers' part of the water account as the routing keeps it: the
// stretches book into it in the routing step that moves the water, in m3
// per subbasin of the account (frame/water_account.h).
//
// Where the water of the rivers is: the runoff of a subbasin and whatever
// its channels, reservoirs and waiting internal inflows hold lie in that
// subbasin; a channel taking the water of another subbasin moves it
// (to_subbasins there, from_subbasins in the stretch's); the outlet's
// release, abstractions that leave and observed flows below the simulated
// ones leave; inflows from files or constants and observed flows above the
// simulated ones enter. A lake's water on its cells is the rivers': the
// soil model moves it there (the input, the evaporation, the exchange with
// the ground) and books those; the lake receives what the soil model's step
// left on its cells, or gives what it took.
#pragma once

#include <vector>

#include "frame/water_account.h"

struct RiverBook {
    WaterBook* book = nullptr;
    // Per flow position 0..n + inflow codes: the account's subbasin (-1 none).
    std::vector<int> zoneOf;
    // Per position 1..n: 1 when a stretch routes it, so that its input in a
    // routing step is that stretch's release, not runoff.
    std::vector<char> routed;
    // Per position 1..n: 1 when a channel takes its water; a routed
    // position that none takes is an outlet.
    std::vector<char> taken;
    // [m3] per position: what an internal abstraction put into its inflow's
    // position and the inflow's channel has not taken yet.
    std::vector<double> pending;
    // The runoff enters the basin here (routing only) or is received from
    // the parts that hand it over.
    WaterFlow runoffFlow = WaterFlow::kReceived;

    void Add(WaterFlow flow, int zone, double m3) const { book->AddZoneM3(flow, zone, m3); }
    // Water of subbasin `from` taken into subbasin `to`'s rivers.
    void Move(int from, int to, double m3) const
    {
        if (from == to) return;
        book->AddZoneM3(WaterFlow::kToSubbasins, from, m3);
        book->AddZoneM3(WaterFlow::kFromSubbasins, to, m3);
    }
    // An addition enters, a removal leaves.
    void EnterOrLeave(int zone, double m3) const
    {
        if (m3 > 0.0) book->AddZoneM3(WaterFlow::kEntered, zone, m3);
        if (m3 < 0.0) book->AddZoneM3(WaterFlow::kLeft, zone, -m3);
    }
};
