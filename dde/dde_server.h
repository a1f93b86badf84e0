#pragma once
// The program's publishing service: service "VT310", one topic "Ciśnienie#<serial number>"
// for the connected instrument, and the items "Wynik" (the reading), "Pomiar" (the reading
// with its unit) and "Status" (the status line), as Windows-1250 CF_TEXT. Clients may ask
// once or keep advise links, which the main window refreshes after every poll cycle; they
// cannot poke or execute. Runs on the user-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "ipc/dde.h"
#include "platform/window.h"
#include "state/app_state.h"
#include "state/dde_names.h"

// "Ciśnienie#" and the serial number as a signed decimal number (0x80000000 and above read
// as negative), in UTF-8.
std::string dde_topic_name(std::uint32_t serial_number);

// Remembers the state record; with a serial number (every 32-bit number is one, 0x7FFFFFFF
// included) starts the service with that serial number's topic; without one, starts
// nothing. Nonzero on success; 0 when a service already runs or it cannot be started
// (string handles made so far stay until dde_stop).
int dde_start(AppState& state, std::optional<std::uint32_t> serial_number);
// Why the last dde_start could not start the service, for the user.
std::string dde_start_failure();
// Ends the service and every conversation; 1 when none was running.
int dde_stop();
// Sends every advise link of the three items its current value.
void dde_advise_all();

// What the service does on the communication thread's messages, in every program that owns
// the port: at every identification or loss the running service ends first, so a changed
// instrument gets its own topic and a lost link leaves no service; an identification starts
// it anew; the end of a poll cycle refreshes the advise links. Any other message does nothing.
enum class DdeFollow { NOTHING, STARTED, STOPPED, START_FAILED };
DdeFollow dde_follow_instrument(AppState& state, const WindowMessage& message);
DdeData dde_callback(std::uint32_t type, std::uint32_t format, DdeConversation conversation, DdeString hsz1,
                     DdeString hsz2, DdeData data, std::uintptr_t data1, std::uintptr_t data2);
