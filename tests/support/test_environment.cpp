// The environment every test program runs in, given by the build as "NAME=value" pairs
// separated by '|': set before any test (and before main) unless the caller set the variable
// already. A test run through ctest and one started by hand see the same: the simulator and
// the program under test, and folders of their own for the services they publish and the
// archive they keep, never the user's. The program is started as the desktop program is.
#include <cstdlib>
#include <string>

#include "state/program_start.h"

namespace {
const bool environment_set = [] {
    const std::string pairs = VT310_TEST_ENVIRONMENT;
    std::size_t start = 0;
    while (start < pairs.size()) {
        std::size_t end = pairs.find('|', start);
        if (end == std::string::npos) end = pairs.size();
        const std::string pair = pairs.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) ::setenv(pair.substr(0, equals).c_str(), pair.c_str() + equals + 1, 0);
        start = end + 1;
    }
    start_program("vt310");
    return true;
}();
}  // namespace
