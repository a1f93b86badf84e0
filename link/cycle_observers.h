#pragma once
// Several observers beside the link where the communication thread takes one: the program
// runs the log writer and the archive writer side by side.

#include <vector>

#include "link/communication_thread.h"

// Makes every observer of `makers` in order and tells each of every cycle in that order. At
// the end of the run they are destroyed side by side (each waits for its own thread), and
// all have ended when the combined observer's destruction returns. An empty maker makes none.
MakeCycleObserver all_cycle_observers(std::vector<MakeCycleObserver> makers);
