#include "platform/program_places.h"

#include <cstdlib>
#include <utility>

namespace {
// Asked for from static initializers too (a test program sets its places before main).
ProgramPlaces& places() {
    static ProgramPlaces given;
    return given;
}
}  // namespace

void set_program_places(ProgramPlaces given) { places() = std::move(given); }

const ProgramPlaces& program_places() { return places(); }

const char* program_variable(const std::string& name) {
    if (name.empty()) return nullptr;
    const char* value = std::getenv(name.c_str());
    return value && *value ? value : nullptr;
}
