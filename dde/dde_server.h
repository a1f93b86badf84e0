#pragma once
// The program's publishing service: service "VT310", one topic "Ciśnienie#<serial number>"
// for the connected instrument, and the items "Wynik" (the reading), "Pomiar" (the reading
// with its unit) and "Status" (the status line), as Windows-1250 CF_TEXT. Clients may ask
// once or keep advise links, which the main window refreshes after every poll cycle; they
// cannot poke or execute. Runs on the user-interface thread only.

#include <cstdint>
#include <string>

#include "ipc/dde.h"
#include "state/app_state.h"
#include "state/dde_names.h"

// "Ciśnienie#" and the serial number as a signed decimal number, in UTF-8.
std::string dde_topic_name(std::int32_t serial_number);

// Remembers the state record; for a serial number other than NO_VALUE starts the service
// with that serial number's topic. Nonzero on success; 0 when a service already runs or it
// cannot be started (string handles made so far stay until dde_stop).
int dde_start(AppState& state, std::int32_t serial_number);
// Ends the service and every conversation; 1 when none was running.
int dde_stop();
// Sends every advise link of the three items its current value.
void dde_advise_all();
DdeData dde_callback(std::uint32_t type, std::uint32_t format, DdeConversation conversation, DdeString hsz1,
                     DdeString hsz2, DdeData data, std::uintptr_t data1, std::uintptr_t data2);
