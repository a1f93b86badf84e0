#include "settings/registry_settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "settings/registration.h"
#include "state/message_boxes.h"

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

// The stored form of every number is little-endian, whatever the machine.
void put_u32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// A DWORD of any other length than 4 bytes is not one: the field keeps its default.
std::optional<std::uint32_t> query_dword(const RegistryKey& key, const char* name) {
    unsigned char bytes[4];
    std::size_t length = 0;
    if (registry_query_value(key, name, bytes, sizeof bytes, length) != REGISTRY_OK || length != sizeof bytes)
        return std::nullopt;
    return get_u32(bytes);
}

// What went wrong in one save: the groups that were not stored whole, and the first reason.
struct SaveFailures {
    std::uint32_t groups = 0;
    int error = 0;
    void note(std::uint32_t group, RegistryStatus status) {
        if (status == REGISTRY_OK) return;
        groups |= group;
        if (error == 0) error = errno != 0 ? errno : EIO;
    }
};

void set_value(const RegistryKey& key, const char* name, RegistryType type, const void* data, std::size_t size,
               std::uint32_t group, SaveFailures& failures) {
    errno = 0;
    failures.note(group, registry_set_value(key, name, type, data, size));
}

void set_dword(const RegistryKey& key, const char* name, std::uint32_t value, std::uint32_t group,
               SaveFailures& failures) {
    unsigned char bytes[4];
    put_u32(bytes, value);
    set_value(key, name, REGISTRY_DWORD, bytes, sizeof bytes, group, failures);
}

// The system's text for an error, in Polish where the system has it.
std::string error_text(int error) {
    const locale_t polish = ::newlocale(LC_ALL_MASK, "pl_PL.UTF-8", static_cast<locale_t>(0));
    std::string text = polish ? ::strerror_l(error, polish) : std::strerror(error);
    if (polish) ::freelocale(polish);
    return text;
}

// The box's text for a save that left settings of the user's unstored, empty when there are
// none; the instrument's, which no one asked for, are told on stderr alone. Without the box
// the next start would quietly bring back the old settings.
std::string save_failure_text(const SaveFailures& failures) {
    const struct {
        std::uint32_t group;
        const char* name;
    } names[] = {{SETTINGS_LOG, "rejestracja wyników"},
                 {SETTINGS_PORT, "port szeregowy"},
                 {SETTINGS_COLORS, "kolory"},
                 {SETTINGS_HISTORY, "punkty historii"}};
    if (failures.groups & SETTINGS_INSTRUMENT)
        std::fprintf(stderr, "vt310: the instrument's serial number and port could not be stored: %s\n",
                     std::strerror(failures.error));
    std::string list;
    for (const auto& n : names)
        if (failures.groups & n.group) list += (list.empty() ? "" : ", ") + std::string(n.name);
    if (list.empty()) return {};
    return "Nie udało się zapisać ustawień (" + list + "): " + error_text(failures.error) +
           ".\nPo ponownym uruchomieniu programu obowiązywać będą poprzednie ustawienia.";
}

// Everything read from the store before any of it reaches the state; empty: keep the field.
struct StoredSettings {
    std::optional<std::uint32_t> log_enabled;
    std::optional<std::string> log_file_name;
    std::optional<std::uint32_t> log_interval_s;
    std::optional<std::uint32_t> log_format;
    std::optional<std::uint32_t> port_number;
    std::optional<std::array<std::uint32_t, 2>> colors;
    std::optional<std::array<std::uint8_t, HISTORY_CAPACITY>> history;
    std::uint8_t history_count = 0;
    std::optional<RememberedInstrument> remembered;
};

// A string of at most SIZE bytes with its NUL, taken only when it ends within the value: a
// cut path or name could name another file.
template <std::size_t SIZE>
std::optional<std::string> query_string(const RegistryKey& key, const char* name) {
    char buffer[SIZE];
    std::size_t length = 0;
    if (registry_query_value(key, name, buffer, sizeof buffer, length) != REGISTRY_OK) return std::nullopt;
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', length));
    if (end == nullptr) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

// An empty name is kept: the log settings dialog can store one, and opening it fails visibly.
void read_log_file_name(const RegistryKey& key, StoredSettings& stored) {
    if (auto name = query_string<LOG_FILE_NAME_SIZE>(key, VALUE_LOG_FILE)) stored.log_file_name = std::move(*name);
}

// History points are minutes back, 1..180, each at most once; anything else is dropped and
// the valid points keep their order.
void read_history(const RegistryKey& key, StoredSettings& stored) {
    std::uint8_t buffer[HISTORY_CAPACITY];
    std::size_t length = 0;
    if (registry_query_value(key, VALUE_HISTORY, buffer, sizeof buffer, length) != REGISTRY_OK) return;
    std::array<std::uint8_t, HISTORY_CAPACITY> history = {};
    std::bitset<HISTORY_CAPACITY + 1> seen;
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t minutes = buffer[i];
        if (minutes == 0 || minutes > HISTORY_CAPACITY || seen[minutes]) continue;
        seen[minutes] = true;
        history[count++] = minutes;
    }
    stored.history = history;
    stored.history_count = static_cast<std::uint8_t>(count);
}

// Taken only whole: a serial number, a port and a name that could be an entry of the
// stable-name folder. A name with a '/' could lead the search for the instrument anywhere.
// Anything else leaves the field as it was, like every unsound value.
void read_remembered(const RegistryKey& key, StoredSettings& stored) {
    const std::optional<std::uint32_t> serial = query_dword(key, VALUE_INSTRUMENT_SERIAL);
    const std::optional<std::uint32_t> port = query_dword(key, VALUE_INSTRUMENT_PORT);
    std::optional<std::string> stable_name = query_string<STABLE_NAME_SIZE>(key, VALUE_INSTRUMENT_STABLE_NAME);
    if (!serial || !port || !stable_name) return;
    RememberedInstrument remembered{*serial, static_cast<std::int32_t>(*port), std::move(*stable_name)};
    const std::string& name = remembered.stable_name;
    // Serial number 0 and no name: stored so when the port's instrument was forgotten.
    if (remembered.serial_number == 0 && name.empty()) stored.remembered = RememberedInstrument{};
    if (remembered.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    stored.remembered = std::move(remembered);
}

StoredSettings read_stored(const RegistryKey& key) {
    StoredSettings stored;
    stored.log_enabled = query_dword(key, VALUE_LOG);
    read_log_file_name(key, stored);
    stored.log_interval_s = query_dword(key, VALUE_INTERVAL);
    stored.log_format = query_dword(key, VALUE_FORMAT);
    stored.port_number = query_dword(key, VALUE_PORT);
    unsigned char colors[8];
    std::size_t length = 0;
    if (registry_query_value(key, VALUE_COLORS, colors, sizeof colors, length) == REGISTRY_OK &&
        length == sizeof colors)
        stored.colors = std::array<std::uint32_t, 2>{get_u32(colors), get_u32(colors + 4)};
    read_history(key, stored);
    read_remembered(key, stored);
    return stored;
}

// The flags are stored as 32-bit numbers, any value but 0 meaning on (or the list format), and
// saved as 0 and 1.
bool stored_flag(std::uint32_t value) { return value != 0; }
std::uint32_t flag_to_store(bool on) { return on ? 1 : 0; }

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

}  // namespace

// The saved groups' fields as one save took them from the state, and when.
struct SettingsCopy {
    std::uint64_t order = 0;  // copies are numbered as they are taken
    std::uint32_t log_enabled = 0;
    char log_file_name[LOG_FILE_NAME_SIZE] = {};
    std::uint32_t log_interval_s = 0;
    std::uint32_t log_format = 0;
    std::uint32_t port_number = 0;
    std::array<std::uint32_t, 2> colors = {};
    std::array<std::uint8_t, HISTORY_CAPACITY> history = {};
    std::size_t history_count = 0;
    RememberedInstrument remembered;
};

namespace {

// Writes run one at a time. A copy written after a newer one of the same group (a save asked
// earlier but written later, on the saver's thread) leaves that group as the newer stored
// it. Taken before the state lock, never inside it, and no window call is made under it.
std::mutex save_lock;
std::atomic<std::uint64_t> copies_taken{0};  // taken under the copy's state lock
constexpr std::uint32_t GROUP_BITS = 5;
std::array<std::uint64_t, GROUP_BITS> written_order = {};  // under save_lock
// Under save_lock: the last copy taken before the settings were removed. A save asked before
// the removal and written after it would make the key again behind it: it writes nothing.
std::uint64_t removed_order = 0;

// Under the state lock only for the copy: the writes below may wait seconds on a slow disk,
// and the communication thread takes that lock every cycle.
SettingsCopy copy_groups(AppState& state) {
    SettingsCopy saved;
    std::lock_guard lock(state.lock);
    saved.order = ++copies_taken;  // within the lock: the numbers follow the changes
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

void write_groups(const RegistryKey& key, const SettingsCopy& saved, std::uint32_t groups, SaveFailures& failures) {
    if (groups & SETTINGS_LOG) {
        set_dword(key, VALUE_LOG, saved.log_enabled, SETTINGS_LOG, failures);
        set_value(key, VALUE_LOG_FILE, REGISTRY_SZ, saved.log_file_name, LOG_FILE_NAME_SIZE, SETTINGS_LOG, failures);
        set_dword(key, VALUE_INTERVAL, saved.log_interval_s, SETTINGS_LOG, failures);
        set_dword(key, VALUE_FORMAT, saved.log_format, SETTINGS_LOG, failures);
    }
    if (groups & SETTINGS_PORT) set_dword(key, VALUE_PORT, saved.port_number, SETTINGS_PORT, failures);
    if (groups & SETTINGS_COLORS) {
        unsigned char colors[8];
        put_u32(colors, saved.colors[0]);
        put_u32(colors + 4, saved.colors[1]);
        set_value(key, VALUE_COLORS, REGISTRY_BINARY, colors, sizeof colors, SETTINGS_COLORS, failures);
    }
    if (groups & SETTINGS_HISTORY)
        set_value(key, VALUE_HISTORY, REGISTRY_BINARY, saved.history.data(), saved.history_count, SETTINGS_HISTORY,
                  failures);
    if (groups & SETTINGS_INSTRUMENT) {
        // Nothing remembered is stored as serial number 0 and an empty name, which load as
        // nothing; a name too long for an entry of a folder is never made by the link.
        const RememberedInstrument& r = saved.remembered;
        const bool whole = !r.empty() && r.stable_name.size() < STABLE_NAME_SIZE;
        const std::string name = whole ? r.stable_name : std::string();
        set_dword(key, VALUE_INSTRUMENT_SERIAL, whole ? r.serial_number : 0, SETTINGS_INSTRUMENT, failures);
        set_dword(key, VALUE_INSTRUMENT_PORT, whole ? static_cast<std::uint32_t>(r.port_number) : 0,
                  SETTINGS_INSTRUMENT, failures);
        set_value(key, VALUE_INSTRUMENT_STABLE_NAME, REGISTRY_SZ, name.c_str(), name.size() + 1, SETTINGS_INSTRUMENT,
                  failures);
    }
}

}  // namespace

SettingsRead read_stored_settings(AppState& state) {
    RegistryKey key;
    const RegistryStatus status = registry_open_key(SETTINGS_KEY, key);
    if (status == REGISTRY_NOT_FOUND) return SettingsRead::NONE;
    if (status != REGISTRY_OK) return SettingsRead::FAILED;
    // The store is read without the state lock; the lock is held only to copy the results.
    apply_stored(read_stored(key), state);
    return SettingsRead::LOADED;
}

SettingsLoad load_settings(AppState& state) {
    switch (read_stored_settings(state)) {
    case SettingsRead::LOADED: return SettingsLoad::LOADED;
    case SettingsRead::FAILED: return SettingsLoad::FAILED;
    case SettingsRead::NONE: break;
    }
    switch (run_registration(state)) {
    case Registration::SAVED: return SettingsLoad::LOADED;
    case Registration::DECLINED: return SettingsLoad::REGISTRATION_DECLINED;
    case Registration::NOT_SAVED: return SettingsLoad::FAILED;
    }
    return SettingsLoad::FAILED;
}

namespace {
// Under save_lock: the groups of `copy` that no newer copy has written, then the failures.
SaveFailures write_copy(const SettingsCopy& copy, std::uint32_t groups, bool& key_made) {
    constexpr std::uint32_t ALL_GROUPS =
        SETTINGS_LOG | SETTINGS_PORT | SETTINGS_COLORS | SETTINGS_HISTORY | SETTINGS_INSTRUMENT;
    groups &= ALL_GROUPS;
    SaveFailures failures;
    if (copy.order <= removed_order) return failures;  // not even the key is made again
    for (std::uint32_t bit = 0; bit < GROUP_BITS; ++bit)
        if ((groups & 1u << bit) && written_order[bit] > copy.order) groups &= ~(1u << bit);
    RegistryKey key;
    errno = 0;
    failures.note(groups, registry_create_key(SETTINGS_KEY, key));
    key_made = failures.groups == 0;
    if (!key_made) return failures;
    write_groups(key, copy, groups, failures);
    for (std::uint32_t bit = 0; bit < GROUP_BITS; ++bit)
        if (groups & 1u << bit) written_order[bit] = copy.order;
    return failures;
}
}  // namespace

int save_settings(AppState& state, std::uint32_t groups) {
    SaveFailures failures;
    bool key_made = false;
    {
        std::lock_guard order(save_lock);
        failures = write_copy(copy_groups(state), groups, key_made);
    }
    // Told once for the whole save, after the save lock is released: a box is a window call.
    if (failures.groups != 0)
        if (const std::string text = save_failure_text(failures); !text.empty())
            program_message_box(state.main_window, text, MB_OK | MB_ICONWARNING);
    return key_made ? 1 : 0;
}

std::shared_ptr<const SettingsCopy> copy_settings(AppState& state) {
    return std::make_shared<const SettingsCopy>(copy_groups(state));
}

SettingsWritten write_settings(const SettingsCopy& copy, std::uint32_t groups) {
    SettingsWritten written;
    SaveFailures failures;
    {
        std::lock_guard order(save_lock);
        failures = write_copy(copy, groups, written.key_made);
    }
    if (failures.groups != 0) written.warning = save_failure_text(failures);
    return written;
}

int remove_settings() {
    std::lock_guard order(save_lock);
    removed_order = copies_taken;
    std::string path = SETTINGS_KEY;
    // Deletes the key, then walks up deleting each parent it leaves empty; the first part
    // ("Software") is shared with other programs and never deleted.
    for (std::size_t slash = path.rfind('\\'); slash != std::string::npos; slash = path.rfind('\\')) {
        const std::string parent = path.substr(0, slash);
        const std::string child = path.substr(slash + 1);
        RegistryKey key;
        if (registry_open_key(parent, key) != REGISTRY_OK) return 0;
        if (registry_delete_key(key, child) != REGISTRY_OK) return 0;
        std::uint32_t subkeys = 0;
        if (registry_count_subkeys(key, subkeys) != REGISTRY_OK) return 0;
        if (subkeys > 0) return 1;
        path = parent;
    }
    return 1;
}
