// What the routing model hands a routing stretch (routing/routingclass.h):
// its setup, the flow arrays the stretches share and the exchange with
// irrigation, with the kinds of channels and inflows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "routing/reservoir.h"

class DiagStream;
struct ZoneRecord;

enum class ChannelKind {
    Tributary,     // "OL": the outflow of one subbasin
    TributarySum,  // "SUMTRIB": a subbasin and its "&" members
    Inflow,        // "ZL": an inflow
};

// Inflow modes of a "ZL" entry.
enum class InflowMode {
    Constant = 1,  // a constant discharge [m3/s]
    Internal = 3,  // the discharge of an abstraction elsewhere
    External = 4,  // a time-series file
};

// What the routing model hands a new stretch.
struct StretchSetup {
    DiagStream* log = nullptr;
    int code = 0;                  // the subbasin code of the stretch
    int position = 0;              // its subbasin position 1..n
    int subbasinCount = 0;         // n
    double area = 0.0;             // [km2] "TG": catchment area at the outlet
    double areaFactor = 1.0;       // "TG": the routed depths refer to area / factor
    double stepMinutes = 0.0;      // [min] routing time step
    int callsPerModelStep = 1;     // routing steps per model step
    double stepsPerModelStep = 1.0;  // the same, not truncated: a lake's share of the model step's grids
    int subIntervals = 1;          // sub-intervals of a routing step
    int tracerCount = 0;
    int observedMode = 0;          // 0 none, 1 observed as simulated, 2 observed m3/s
    // Entries of the description.
    int tributaries = 0;           // OL
    int tributarySums = 0;         // SUMTRIB
    int members = 0;               // &
    int inflows = 0;               // ZL
    int abstractions = 0;          // AL
    int reservoirs = 0;            // SP
    ReservoirContext reservoirContext;  // handed to every reservoir
    // For the inflow files and the abstractions.
    ModelDate start;                       // the first routing step's date
    std::string outputDirectory;
    std::vector<std::string> tracerNames;  // 1..tracerCount
};

// Positions whose reservoir has a hydraulic connection: their tributary
// channel is not routed (flag not 0).
using ConnectionFlagMap = std::map<int, int>;

// The routing model's flow arrays that the stretches work on; positions are
// 1..n for the subbasins, n + code for the inflows.
struct RoutingFlows {
    std::vector<std::vector<double>>* input = nullptr;                 // [tracer][position] of the step
    std::vector<std::vector<std::vector<double>>>* subInput = nullptr;  // [tracer][sub-interval][position]
    std::vector<std::vector<std::vector<double>>>* lines = nullptr;     // [tracer][position][1..]: delay lines
    const double* cells = nullptr;      // abfrel: entry 0 the basin area, p the share of position p
    const double* factors = nullptr;    // area factor per position
    const int* positionOf = nullptr;    // code-to-position table
    const ConnectionFlagMap* connectionFlags = nullptr;
    const std::vector<double>* decayPerSubInterval = nullptr;  // per tracer 0..ntr; 1 for no decay
    const std::vector<double>* observedRow = nullptr;          // columns 1..; null: no observed row
    const std::vector<int>* observedColumns = nullptr;         // per position 0..n, 0 none
    std::vector<std::vector<double>>* maxIrrigFromReservoirs = nullptr;  // [tracer][position]; null: none
};

// What irrigation and the routing exchange per routing step.
struct IrrigationExchange {
    // Irrigation's surface-water table (records 0..n, areaShare the share
    // of a subbasin); null without irrigation.
    const ZoneRecord* surfaceWater = nullptr;
    // Per position 0..n what irrigation's cells asked for in the model
    // step, before any scaling [mm over the subbasin]: the most it holds.
    const double* demand = nullptr;
    // Per position 0..n the held river water irrigation did not use, given
    // back to the river in each routing step of the model step [mm over the
    // subbasin per routing step].
    const double* returned = nullptr;
    // Per tracer 1..ntr and position 0..n: that water's concentration.
    const std::vector<std::vector<double>>* returnedConcentration = nullptr;
    // Per position 0..n what the reservoirs release for irrigation in the
    // model step [mm over the subbasin], charged in its first routing step.
    const double* release = nullptr;
    // Per position 0..n the river water held out of the river for the next
    // model step's irrigation [mm over the subbasin]; maxIrrig[0] offers it.
    double* held = nullptr;
    // Per position 0..n what the routing step held [mm over the subbasin];
    // below 0 while not held yet.
    double* taken = nullptr;
    // Water left for irrigation, per tracer [tracer][position].
    std::vector<std::vector<double>>* maxIrrig = nullptr;
    std::vector<std::vector<double>>* maxIrrigFromReservoirs = nullptr;
};
