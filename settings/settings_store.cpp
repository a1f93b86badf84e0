#include "settings/settings_store.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "state/program_start.h"

// The saved groups' fields as one save took them from the state, and when.
struct SettingsCopy {
    std::uint64_t order = 0;  // copies are numbered as they are taken
    SettingsFields fields;
};

namespace {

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

// The system's text for an error, in Polish where the system has it.
std::string error_text(int error) {
    const locale_t polish = ::newlocale(LC_ALL_MASK, "pl_PL.UTF-8", static_cast<locale_t>(0));
    std::string text = polish ? ::strerror_l(error, polish) : std::strerror(error);
    if (polish) ::freelocale(polish);
    return text;
}

// The box's text for a save that left settings of the user's unstored, empty when there are
// none; the instrument's, which no one asked for, are told as the core's problem alone.
// Without the box the next start would quietly bring back the old settings.
std::string save_failure_text(const SaveFailures& failures) {
    const struct {
        std::uint32_t group;
        const char* name;
    } names[] = {{SETTINGS_LOG, "rejestracja wyników"},
                 {SETTINGS_PORT, "port szeregowy"},
                 {SETTINGS_COLORS, "kolory"},
                 {SETTINGS_HISTORY, "punkty historii"}};
    if (failures.groups & SETTINGS_INSTRUMENT)
        report_problem(std::string("the instrument's serial number and port could not be stored: ") +
                       std::strerror(failures.error));
    std::string list;
    for (const auto& n : names)
        if (failures.groups & n.group) list += (list.empty() ? "" : ", ") + std::string(n.name);
    if (list.empty()) return {};
    return "Nie udało się zapisać ustawień (" + list + "): " + error_text(failures.error) +
           ".\nPo ponownym uruchomieniu programu obowiązywać będą poprzednie ustawienia.";
}

// Writes run one at a time. A copy written after a newer one of the same group (a save asked
// earlier but written later, on the saver's thread) leaves that group as the newer stored
// it. Taken before the state lock, never inside it, and no window call is made under it.
std::mutex save_lock;
std::atomic<std::uint64_t> copies_taken{0};  // taken under the copy's state lock
std::array<std::uint64_t, SETTINGS_GROUP_BITS> written_order = {};  // under save_lock
// Under save_lock: the last copy taken before the settings were removed. A save asked before
// the removal and written after it would make the key again behind it: it writes nothing.
std::uint64_t removed_order = 0;

// Under the state lock only for the copy: the writes below may wait seconds on a slow disk,
// and the communication thread takes that lock every cycle.
SettingsCopy copy_groups(AppState& state) {
    SettingsCopy saved;
    std::lock_guard lock(state.lock);
    saved.order = ++copies_taken;  // within the lock: the numbers follow the changes
    saved.fields = fields_to_store(state);
    return saved;
}

// Under save_lock: the groups of `copy` that no newer copy has written, then the failures.
SaveFailures write_copy(const SettingsCopy& copy, std::uint32_t groups, bool& key_made) {
    constexpr std::uint32_t ALL_GROUPS =
        SETTINGS_LOG | SETTINGS_PORT | SETTINGS_COLORS | SETTINGS_HISTORY | SETTINGS_INSTRUMENT;
    groups &= ALL_GROUPS;
    SaveFailures failures;
    if (copy.order <= removed_order) return failures;  // not even the key is made again
    for (std::uint32_t bit = 0; bit < SETTINGS_GROUP_BITS; ++bit)
        if ((groups & 1u << bit) && written_order[bit] > copy.order) groups &= ~(1u << bit);
    RegistryKey key;
    errno = 0;
    failures.note(groups, registry_create_key(SETTINGS_KEY, key));
    key_made = failures.groups == 0;
    if (!key_made) return failures;
    for (const EncodedValue& value : encode_settings(copy.fields, groups)) {
        errno = 0;
        failures.note(value.group, registry_set_value(key, value.name, value.type, value.bytes.data(), value.bytes.size()));
    }
    for (std::uint32_t bit = 0; bit < SETTINGS_GROUP_BITS; ++bit)
        if (groups & 1u << bit) written_order[bit] = copy.order;
    return failures;
}

SettingsWritten written_copy(const SettingsCopy& copy, std::uint32_t groups) {
    SettingsWritten written;
    SaveFailures failures;
    {
        std::lock_guard order(save_lock);
        failures = write_copy(copy, groups, written.key_made);
    }
    // Made after the save lock is released: the text asks the system for its words.
    if (failures.groups != 0) written.warning = save_failure_text(failures);
    return written;
}
}  // namespace

SettingsRead read_stored_settings(AppState& state) {
    RegistryKey key;
    const RegistryStatus status = registry_open_key(SETTINGS_KEY, key);
    if (status == REGISTRY_NOT_FOUND) return SettingsRead::NONE;
    if (status != REGISTRY_OK) return SettingsRead::FAILED;
    // The store is read without the state lock; the lock is held only to copy the results.
    StoredValues values;
    std::vector<char> buffer;
    for (const StoredValueLimit& value : stored_value_limits()) {
        buffer.resize(value.limit);
        std::size_t length = 0;
        if (registry_query_value(key, value.name, buffer.data(), buffer.size(), length) == REGISTRY_OK)
            values.emplace(value.name, std::string(buffer.data(), length));
    }
    apply_stored(decode_settings(values), state);
    return SettingsRead::LOADED;
}

SettingsWritten store_settings(AppState& state, std::uint32_t groups) {
    // The copy is taken under the save lock, so that its number and its write keep one order.
    SettingsWritten written;
    SaveFailures failures;
    {
        std::lock_guard order(save_lock);
        failures = write_copy(copy_groups(state), groups, written.key_made);
    }
    if (failures.groups != 0) written.warning = save_failure_text(failures);
    return written;
}

std::shared_ptr<const SettingsCopy> copy_settings(AppState& state) {
    return std::make_shared<const SettingsCopy>(copy_groups(state));
}

SettingsWritten write_settings(const SettingsCopy& copy, std::uint32_t groups) { return written_copy(copy, groups); }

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
