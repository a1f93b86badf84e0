// The MQTT bridge's config file as a user may write it: the input is the file. Taken or
// refused, what the bridge goes on with is within what it can use.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "tools/vt310-mqtt/bridge_options.h"

namespace {
std::string config_path;

bool usable_prefix(const std::string& prefix) {
    return !prefix.empty() && prefix.find_first_of("+#") == std::string::npos && prefix.find('\0') == std::string::npos &&
           prefix.front() != '/' && prefix.back() != '/';
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = make_scratch_folder("bridge");
    config_path = folder + "/mqtt.conf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(config_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);

    const ParsedOptions parsed = parse_bridge_options({"--config", config_path}, "");
    FUZZ_CHECK(!parsed.help);
    if (!parsed.error.empty()) return 0;
    const BridgeOptions& o = parsed.options;
    FUZZ_CHECK(!o.host.empty());
    FUZZ_CHECK(o.port >= 1 && o.port <= 65535);
    FUZZ_CHECK(o.qos >= 0 && o.qos <= 2);
    FUZZ_CHECK(usable_prefix(o.prefix) && usable_prefix(o.ha_prefix));
    FUZZ_CHECK(o.password.empty());  // read only later, from its own file
    return 0;
}
