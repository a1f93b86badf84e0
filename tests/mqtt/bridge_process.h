#pragma once
// The bridge as the user starts it: its own process, its output in a file the test reads.

#include <string>
#include <utility>

#include "tests/support/child_process.h"

class BridgeProcess : public ToolProcess {
public:
    explicit BridgeProcess(std::string output_file) : ToolProcess(VT310_MQTT_TOOL, std::move(output_file)) {}
};
