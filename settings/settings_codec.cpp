#include "settings/settings_codec.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr const char* VALUE_LOG = "Log";
constexpr const char* VALUE_LOG_FILE = "Log File";
constexpr const char* VALUE_INTERVAL = "Interval";
constexpr const char* VALUE_FORMAT = "Format";
constexpr const char* VALUE_PORT = "Port";
constexpr const char* VALUE_COLORS = "Colors";
constexpr const char* VALUE_HISTORY = "History";
constexpr const char* VALUE_INSTRUMENT_SERIAL = "Instrument Serial";
constexpr const char* VALUE_INSTRUMENT_PORT = "Instrument Port";
constexpr const char* VALUE_INSTRUMENT_STABLE_NAME = "Instrument Stable Name";

// An entry name of a folder: at most 255 bytes, and its NUL.
constexpr std::size_t STABLE_NAME_SIZE = 256;
constexpr std::size_t DWORD_SIZE = 4;
constexpr std::size_t COLORS_SIZE = 8;

// The stored form of every number is little-endian, whatever the machine.
void put_u32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

const std::string* value_of(const StoredValues& values, const char* name) {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

// A DWORD of any other length than 4 bytes is not one: the field keeps its default.
std::optional<std::uint32_t> dword(const StoredValues& values, const char* name) {
    const std::string* bytes = value_of(values, name);
    if (!bytes || bytes->size() != DWORD_SIZE) return std::nullopt;
    return get_u32(reinterpret_cast<const unsigned char*>(bytes->data()));
}

// A string with its NUL, taken only when it ends within the value: a cut path or name could
// name another file.
std::optional<std::string> string_value(const StoredValues& values, const char* name) {
    const std::string* bytes = value_of(values, name);
    if (!bytes) return std::nullopt;
    const std::size_t end = bytes->find('\0');
    if (end == std::string::npos) return std::nullopt;
    return bytes->substr(0, end);
}

// History points are minutes back, 1..180, each at most once; anything else is dropped and
// the valid points keep their order.
void decode_history(const StoredValues& values, StoredSettings& stored) {
    const std::string* bytes = value_of(values, VALUE_HISTORY);
    if (!bytes) return;
    std::array<std::uint8_t, HISTORY_CAPACITY> history = {};
    std::bitset<HISTORY_CAPACITY + 1> seen;
    std::size_t count = 0;
    for (const char c : *bytes) {
        const auto minutes = static_cast<std::uint8_t>(c);
        if (minutes == 0 || minutes > HISTORY_CAPACITY || seen[minutes] || count == HISTORY_CAPACITY) continue;
        seen[minutes] = true;
        history[count++] = minutes;
    }
    stored.history = history;
    stored.history_count = static_cast<std::uint8_t>(count);
}

// Taken only whole: a serial number, a port and a name that could be an entry of the
// stable-name folder. A name with a '/' could lead the search for the instrument anywhere.
// Anything else leaves the field as it was, like every unsound value.
void decode_remembered(const StoredValues& values, StoredSettings& stored) {
    const std::optional<std::uint32_t> serial = dword(values, VALUE_INSTRUMENT_SERIAL);
    const std::optional<std::uint32_t> port = dword(values, VALUE_INSTRUMENT_PORT);
    std::optional<std::string> stable_name = string_value(values, VALUE_INSTRUMENT_STABLE_NAME);
    if (!serial || !port || !stable_name) return;
    RememberedInstrument remembered{*serial, static_cast<std::int32_t>(*port), std::move(*stable_name)};
    const std::string& name = remembered.stable_name;
    // Serial number 0 and no name: stored so when the port's instrument was forgotten.
    if (remembered.serial_number == 0 && name.empty()) stored.remembered = RememberedInstrument{};
    if (remembered.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    stored.remembered = std::move(remembered);
}

// The flags are stored as 32-bit numbers, any value but 0 meaning on (or the list format), and
// saved as 0 and 1.
bool stored_flag(std::uint32_t value) { return value != 0; }
std::uint32_t flag_to_store(bool on) { return on ? 1 : 0; }

std::string dword_bytes(std::uint32_t value) {
    unsigned char bytes[DWORD_SIZE];
    put_u32(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

const std::vector<StoredValueLimit>& stored_value_limits() {
    static const std::vector<StoredValueLimit> limits = {
        {VALUE_LOG, DWORD_SIZE},
        {VALUE_LOG_FILE, LOG_FILE_NAME_SIZE},
        {VALUE_INTERVAL, DWORD_SIZE},
        {VALUE_FORMAT, DWORD_SIZE},
        {VALUE_PORT, DWORD_SIZE},
        {VALUE_COLORS, COLORS_SIZE},
        {VALUE_HISTORY, HISTORY_CAPACITY},
        {VALUE_INSTRUMENT_SERIAL, DWORD_SIZE},
        {VALUE_INSTRUMENT_PORT, DWORD_SIZE},
        {VALUE_INSTRUMENT_STABLE_NAME, STABLE_NAME_SIZE},
    };
    return limits;
}

StoredSettings decode_settings(const StoredValues& values) {
    StoredSettings stored;
    stored.log_enabled = dword(values, VALUE_LOG);
    // An empty name is kept: the log settings dialog can store one, and opening it fails visibly.
    stored.log_file_name = string_value(values, VALUE_LOG_FILE);
    stored.log_interval_s = dword(values, VALUE_INTERVAL);
    stored.log_format = dword(values, VALUE_FORMAT);
    stored.port_number = dword(values, VALUE_PORT);
    if (const std::string* colors = value_of(values, VALUE_COLORS); colors && colors->size() == COLORS_SIZE) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(colors->data());
        stored.colors = std::array<std::uint32_t, 2>{get_u32(bytes), get_u32(bytes + 4)};
    }
    decode_history(values, stored);
    decode_remembered(values, stored);
    return stored;
}

void apply_stored(const StoredSettings& stored, AppState& state) {
    std::lock_guard lock(state.lock);
    if (stored.log_enabled) state.log_enabled = stored_flag(*stored.log_enabled);
    if (stored.log_file_name) set_log_file_name(state, *stored.log_file_name);
    if (stored.log_interval_s) state.log_interval_s = *stored.log_interval_s;
    if (stored.log_format) state.log_format = stored_flag(*stored.log_format) ? LogFormat::LIST : LogFormat::TEXT;
    if (stored.port_number) state.port_number = static_cast<std::int32_t>(*stored.port_number);
    if (stored.colors) state.colors = *stored.colors;
    if (stored.history) {
        state.history = *stored.history;
        state.history_count = stored.history_count;
    }
    if (stored.remembered) state.remembered = *stored.remembered;
}

SettingsFields fields_to_store(const AppState& state) {
    SettingsFields saved;
    saved.log_enabled = flag_to_store(state.log_enabled);
    // The whole field, so that the value's length never depends on the path's.
    const std::string name = log_file_name(state);
    std::memcpy(saved.log_file_name, name.data(), std::min(name.size(), LOG_FILE_NAME_SIZE - 1));
    saved.log_interval_s = state.log_interval_s;
    saved.log_format = flag_to_store(state.log_format == LogFormat::LIST);
    saved.port_number = static_cast<std::uint32_t>(state.port_number);
    saved.colors = state.colors;
    saved.history = state.history;
    saved.history_count = std::min<std::size_t>(state.history_count, HISTORY_CAPACITY);
    saved.remembered = state.remembered;
    return saved;
}

std::vector<EncodedValue> encode_settings(const SettingsFields& saved, std::uint32_t groups) {
    std::vector<EncodedValue> values;
    if (groups & SETTINGS_LOG) {
        values.push_back({VALUE_LOG, REGISTRY_DWORD, dword_bytes(saved.log_enabled), SETTINGS_LOG});
        values.push_back({VALUE_LOG_FILE, REGISTRY_SZ, std::string(saved.log_file_name, LOG_FILE_NAME_SIZE), SETTINGS_LOG});
        values.push_back({VALUE_INTERVAL, REGISTRY_DWORD, dword_bytes(saved.log_interval_s), SETTINGS_LOG});
        values.push_back({VALUE_FORMAT, REGISTRY_DWORD, dword_bytes(saved.log_format), SETTINGS_LOG});
    }
    if (groups & SETTINGS_PORT) values.push_back({VALUE_PORT, REGISTRY_DWORD, dword_bytes(saved.port_number), SETTINGS_PORT});
    if (groups & SETTINGS_COLORS)
        values.push_back({VALUE_COLORS, REGISTRY_BINARY, dword_bytes(saved.colors[0]) + dword_bytes(saved.colors[1]),
                          SETTINGS_COLORS});
    if (groups & SETTINGS_HISTORY)
        values.push_back({VALUE_HISTORY, REGISTRY_BINARY,
                          std::string(reinterpret_cast<const char*>(saved.history.data()), saved.history_count),
                          SETTINGS_HISTORY});
    if (groups & SETTINGS_INSTRUMENT) {
        // Nothing remembered is stored as serial number 0 and an empty name, which load as
        // nothing; a name too long for an entry of a folder is never made by the link.
        const RememberedInstrument& r = saved.remembered;
        const bool whole = !r.empty() && r.stable_name.size() < STABLE_NAME_SIZE;
        const std::string name = whole ? r.stable_name : std::string();
        values.push_back({VALUE_INSTRUMENT_SERIAL, REGISTRY_DWORD, dword_bytes(whole ? r.serial_number : 0),
                          SETTINGS_INSTRUMENT});
        values.push_back({VALUE_INSTRUMENT_PORT, REGISTRY_DWORD,
                          dword_bytes(whole ? static_cast<std::uint32_t>(r.port_number) : 0), SETTINGS_INSTRUMENT});
        values.push_back({VALUE_INSTRUMENT_STABLE_NAME, REGISTRY_SZ, name + '\0', SETTINGS_INSTRUMENT});
    }
    return values;
}
