#pragma once
// The end of a run: the worker threads are stopped and joined first, so that nothing can
// touch the state lock, the log file or the log event while they are closed.

#include "link/communication_thread.h"
#include "state/app_state.h"

// Stops and joins the communication thread (which joins the log writer, or leaves behind
// one stuck in a write), waits half a second at most for the settings saves the windows
// asked (settings/settings_saver.h), flushes and closes the log file, then, under the state lock, drops
// the log event and forgets the main window. Bounded whatever the disk does; safe when
// communication never started. False when the log file's flush did not end in time (its disk
// does not answer): what the run wrote last may not be on the disk.
bool end_run(AppState& state, CommunicationThread& communication);
