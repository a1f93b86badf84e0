#pragma once
// Whether the settings store (wherever VT310_REGISTRY points) holds a value of the
// program's settings key.

#include <cstdint>

#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"

inline bool setting_stored(const char* value_name) {
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    RegistryKey key;
    std::uint8_t bytes[260];
    std::size_t length = 0;
    return registry_open_key(SETTINGS_KEY, key) == REGISTRY_OK &&
           registry_query_value(key, value_name, bytes, sizeof bytes, length) == REGISTRY_OK;
}
