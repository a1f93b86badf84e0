// The layer names no program: every place of the program's own follows the names the
// program gave at start, so a second program on the same layer finds only its own.
#include "platform/program_places.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ipc/dde_places.h"
#include "platform/instance_marker.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/stable_names.h"
#include "platform/user_folders.h"

namespace {
// Sets a variable for the length of a test, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Puts back the places the test program started with, which every other test expects.
class ScopedPlaces {
public:
    explicit ScopedPlaces(ProgramPlaces places) : old_(program_places()) { set_program_places(std::move(places)); }
    ~ScopedPlaces() { set_program_places(old_); }

private:
    ProgramPlaces old_;
};

TEST(ProgramPlaces, EveryPlaceOfTheProgramFollowsTheNamesItGave) {
    const ScopedPlaces places(
        {"other", "OTHER_SETTINGS", "OTHER_PORTS", "OTHER_BY_ID", "OtherMarker", "OTHER_SOCKETS", "other-sockets"});
    const ScopedVariable config("XDG_CONFIG_HOME", "/config");
    const ScopedVariable state("XDG_STATE_HOME", "/state");
    const ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/x");
    // The variables of the program that started the test are not this program's.
    const ScopedVariable settings_of_another("VT310_REGISTRY", "/elsewhere");
    const ScopedVariable ports_of_another("VT310_PORTS", "/elsewhere");
    const ScopedVariable names_of_another("VT310_SERIAL_BY_ID", "/elsewhere");
    const ScopedVariable sockets_of_another("VT310_DDE_DIR", "/elsewhere");

    struct Case {
        const char* what;
        std::function<std::string()> place;
        const char* variable;  // the program's own variable for it, if any
        std::string expected;
    };
    const Case cases[] = {
        {"settings store", registry_root, "OTHER_SETTINGS", "/config/other/registry"},
        {"port links", port_links_folder, "OTHER_PORTS", "/config/other/ports"},
        {"stable names", stable_names_folder, "OTHER_BY_ID", "/dev/serial/by-id"},
        {"private folder", [] { return private_program_folder(); }, nullptr, "/state/other"},
        {"publishing sockets", dde_folder, "OTHER_SOCKETS", "/run/user/x/other-sockets"},
        {"instance marker", InstanceMarker::marker_path, nullptr,
         "/run/user/x/OtherMarker-" + std::to_string(getuid()) + ".lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.place(), c.expected);
        if (!c.variable) continue;
        const ScopedVariable own(c.variable, "/given");
        EXPECT_EQ(c.place(), "/given");
    }
    EXPECT_EQ(private_program_folder(10), "/tmp/other-" + std::to_string(getuid()));  // too long for the room
}
}  // namespace
