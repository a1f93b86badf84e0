#pragma once
// Settings saved off the window thread. A save ends in a sync, which a disk that stopped
// answering holds for good, and the communication thread waits on the window thread to show
// each reading: a save made there would stop polling. The windows hand their saves here; they
// are written one after another on a thread of their own, in the order asked, each with the
// values of the moment it was asked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "state/app_state.h"

// Copies the groups' values from `state` now (under the state lock alone) and returns at once;
// the save follows on the saver's thread. A save that leaves settings of the user's unstored
// is told in a warning box over the window that owned the settings when it was asked (posted
// to it as MSG_SETTINGS_PROBLEM), on stderr when there was none.
void save_settings_later(AppState& state, std::uint32_t groups);

// A save of values the state record does not hold (the alarms' settings): `save` runs on the
// saver's thread after the saves asked before it and returns the warning to tell, as a failed
// save of the groups is told; empty when it went well.
void save_later(AppState& state, std::function<std::string()> save);

// Waits up to `limit` for the saves asked so far and ends the saver's thread. True when they
// all ended. False when the disk still holds one: its thread is left to end alone, touches
// nothing of the caller's and tells no one. The next save starts a new thread.
bool finish_settings_saves(std::chrono::milliseconds limit);
