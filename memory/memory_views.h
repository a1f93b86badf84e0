#pragma once
// What the memory windows show of what their jobs read: the recording parameters window's
// controls and status line, and the status line's word when the clocks keep the memory from
// being read. Called on the communication thread through the installed views, as the job runs.

#include "state/job_views.h"

// What the status line says when the memory info is refused for the clocks.
constexpr const char* SYNC_CLOCKS_FIRST_TEXT = "Najpierw musisz zsynchronizować zegary!";

// Fills the recording parameters window: the interval, the mode's button, the controls made
// usable, and how full the memory is (or that its data are damaged).
void show_recording_parameters(WindowHandle window, const RecordingParametersRead& read);

// Writes SYNC_CLOCKS_FIRST_TEXT on the status line of `window`.
void show_clocks_apart(WindowHandle window);
