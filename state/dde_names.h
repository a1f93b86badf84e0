#pragma once
// The name of the topic under which the program publishes its reading. The command line
// knows it too: a start asked for by a client of that service carries the topic as its
// argument, which is not taken for a log file name.

#include <string_view>

// The topic is this prefix and the instrument's serial number as a signed decimal, in UTF-8.
inline constexpr std::string_view DDE_TOPIC_PREFIX = "Ci\xC5\x9Bnienie#";  // "Ciśnienie#"
