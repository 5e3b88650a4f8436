// The river-flow lines of a stretch's channel in the routing state section:
// per subbasin record that a channel fills (routing/routingclass.h), when the
// riverflow_table exists, two lines after the channel's storages:
//   <flow_mm[0]> .. <flow_mm[ntr]> (riverflow_table[<p>].flow_mm[<ntr+1>])
//   <flowm3s> <speed> (riverflow_table[<p>].flowm3s/speed
// each value "%.17g " (p the record's position). Without the table neither
// line is written nor read, so state files of the two kinds do not mix.
#pragma once

#include <cstdio>

#include "frame/river_exchange_record.h"
#include "routing/state_numbers.h"

namespace routing {

// Writes the two lines of `record` at position `position`; false when the
// stream fails.
bool WriteRiverLines(std::FILE* out, const RiverExchangeRecord& record, int position, int tracerCount);
// Reads the two lines into `record` (flow_mm[0..ntr], flowm3s, speed),
// skipping each label; false when a value is missing; a value that is no
// finite number is refused naming `place` (71).
bool ReadRiverLines(std::FILE* in, RiverExchangeRecord& record, int tracerCount, const StatePlace& place = {});

}  // namespace routing
