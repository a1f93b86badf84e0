/*
 * Holds the program's one set of dialog words, made on first use and replaced whole by
 * set_system_texts.
 */
#include "platform/system_texts.h"

#include <utility>

namespace {
SystemTexts& texts() {
    static SystemTexts given;
    return given;
}
}  // namespace

void set_system_texts(SystemTexts given) { texts() = std::move(given); }

const SystemTexts& system_texts() { return texts(); }
