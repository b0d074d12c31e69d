#pragma once

#include "scenario.h"

namespace bench {

// The headless program serving four slowed units: all at once (--parallel) against one after
// another (a --once run per unit), as units per hour, and the record's seconds.total summed over
// the units against the wall time of one after another.
int measure_station(Options const& options);

} // namespace bench
