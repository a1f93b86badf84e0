#pragma once
// Several observers beside the link where the communication thread takes one: the program
// runs the log writer and the archive writer side by side.

#include <vector>

#include "link/communication_thread.h"

// Makes every observer of `makers` in order, tells each of every cycle in that order, and
// destroys them in the reverse order. An empty maker makes none.
MakeCycleObserver all_cycle_observers(std::vector<MakeCycleObserver> makers);
