#include "barograph/station_height.h"

#include <string>

#include "barograph/sea_level.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "state/app_state.h"

namespace {
std::string value_name(std::uint32_t serial) { return "Station Height " + std::to_string(serial); }

std::int32_t from_bytes(const unsigned char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
    return static_cast<std::int32_t>(value);
}
}  // namespace

std::optional<int> load_station_height(std::uint32_t serial) {
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return std::nullopt;
    unsigned char bytes[4];
    std::size_t length = 0;
    if (registry_query_value(key, value_name(serial), bytes, sizeof bytes, length) != REGISTRY_OK || length != 4)
        return std::nullopt;
    const std::int32_t height = from_bytes(bytes);
    // A height out of range (edited by hand) is no height rather than a nonsense reduction.
    if (height < STATION_HEIGHT_MIN_M || height > STATION_HEIGHT_MAX_M) return std::nullopt;
    return height;
}

bool save_station_height(std::uint32_t serial, std::optional<int> height) {
    RegistryKey key;
    if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return false;
    const auto value = static_cast<std::uint32_t>(height ? *height : NO_VALUE);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return registry_set_value(key, value_name(serial), REGISTRY_DWORD, bytes, sizeof bytes) == REGISTRY_OK;
}
