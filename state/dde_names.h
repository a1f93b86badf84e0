#pragma once
// The names under which the program publishes its reading. The command line knows the
// topic too: a start asked for by a client of that service carries the topic as its
// argument, which is not taken for a log file name. Clients of the service (the MQTT bridge)
// ask for these names.

#include <string_view>

// The topic is this prefix and the instrument's serial number as a signed decimal, in UTF-8.
inline constexpr std::string_view DDE_TOPIC_PREFIX = "Ci\xC5\x9Bnienie#";  // "Ciśnienie#"

inline constexpr const char* DDE_SERVICE_NAME = "VT310";
// The reading without its unit, with it, and the status line.
inline constexpr const char* DDE_ITEM_RESULT = "Wynik";
inline constexpr const char* DDE_ITEM_READING = "Pomiar";
inline constexpr const char* DDE_ITEM_STATUS = "Status";
// The reading as data for programs (state/published_record.h): no client of the three items
// above sees it unless it asks.
inline constexpr const char* DDE_ITEM_RECORD = "Dane";
