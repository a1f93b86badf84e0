#pragma once
// A small per-user key/value store in place of the Windows registry under
// HKEY_CURRENT_USER. The store is a directory tree: a key is a folder, a value is one file in
// it named "<value name>.<type>" holding exactly the value's bytes. See
// docs/settings-store.md for where the tree lives and how to inspect it.
//
// Key paths use backslashes between their parts ("Software\\Example\\1.0") and are taken
// relative to the root of the tree, or to an open key. Names are case-sensitive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum RegistryStatus : std::int32_t {
    REGISTRY_OK = 0,
    REGISTRY_NOT_FOUND,     // the key or value does not exist
    REGISTRY_TOO_LARGE,     // the value does not fit the caller's buffer
    REGISTRY_INVALID_NAME,  // empty part, '/', "." or "..", or a NUL in a name or path
    REGISTRY_HAS_SUBKEYS,   // a key with subkeys cannot be deleted
    REGISTRY_ERROR,         // any other failure of the file system
};

// Types of values; the type is the file's extension.
enum RegistryType : std::int32_t {
    REGISTRY_DWORD,   // 4 bytes, little-endian
    REGISTRY_SZ,      // a string with its NUL, or a fixed field holding one
    REGISTRY_BINARY,  // any bytes
};

// An open key: owns a descriptor of the key's folder. Move-only; closed on destruction.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(int directory) : directory_(directory) {}
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    bool is_open() const { return directory_ >= 0; }
    int directory() const { return directory_; }

private:
    int directory_ = -1;
};

// The folder standing for the per-user hive: the program's settings variable
// (program_places), else ${XDG_CONFIG_HOME:-$HOME/.config}/<program folder>/registry. Read from the environment at each call;
// empty when neither HOME nor an absolute XDG_CONFIG_HOME is set.
std::string registry_root();

// Opens an existing key for reading. REGISTRY_NOT_FOUND when the key (or the root) is
// missing; REGISTRY_ERROR when, say, a file stands where a folder should be.
RegistryStatus registry_open_key(std::string_view path, RegistryKey& key);
// Opens the key, creating it and any missing parents (and the root) first.
RegistryStatus registry_create_key(std::string_view path, RegistryKey& key);

// Reads a value of any stored type into `buffer`. On success `length` is the number of bytes
// read. A value larger than `size` gives REGISTRY_TOO_LARGE; on every failure neither the
// buffer nor `length` is touched.
RegistryStatus registry_query_value(const RegistryKey& key, std::string_view name, void* buffer,
                                    std::size_t size, std::size_t& length);
// Writes a value atomically (a temporary file renamed into place); a value of the same name
// stored with another type is removed.
RegistryStatus registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type,
                                  const void* data, std::size_t size);
// Deletes the key at `path` below `parent` with its values. Fails with REGISTRY_HAS_SUBKEYS
// (deleting nothing) when it has subkeys, REGISTRY_NOT_FOUND when it does not exist.
RegistryStatus registry_delete_key(const RegistryKey& parent, std::string_view path);
// Counts the direct subkeys of an open key.
RegistryStatus registry_count_subkeys(const RegistryKey& key, std::uint32_t& count);
