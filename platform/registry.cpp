#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_write.h"
#include "platform/program_places.h"
#include "platform/user_folders.h"

namespace {

constexpr RegistryType ALL_TYPES[] = {REGISTRY_DWORD, REGISTRY_SZ, REGISTRY_BINARY};

const char* type_extension(RegistryType type) {
    switch (type) {
    case REGISTRY_DWORD: return ".dword";
    case REGISTRY_SZ: return ".sz";
    case REGISTRY_BINARY: return ".binary";
    }
    return nullptr;
}

// One part of a key path, or a value name: a single file-system name that stays inside the
// store's tree.
bool valid_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

RegistryStatus split_path(std::string_view path, std::vector<std::string>& parts) {
    parts.clear();
    if (path.empty()) return REGISTRY_OK;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (!valid_name(part)) return REGISTRY_INVALID_NAME;
        parts.emplace_back(part);
        if (end == std::string_view::npos) return REGISTRY_OK;
        start = end + 1;
    }
}

RegistryStatus status_from_errno(int error) {
    return error == ENOENT ? REGISTRY_NOT_FOUND : REGISTRY_ERROR;
}

int open_directory_at(int base, const char* name) {
    int fd;
    do {
        fd = openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Creates every missing folder of a file-system path. Folders of the per-user store are
// private to the user, as its settings may name files and ports.
bool make_directories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0) {
            // Some file systems refuse with EROFS or EACCES even for a folder that exists.
            struct stat info;
            if (stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        }
        if (slash == std::string::npos) return true;
    }
}

RegistryStatus open_root(bool create, int& fd) {
    const std::string root = registry_root();
    if (root.empty()) return REGISTRY_ERROR;
    if (create && !make_directories(root)) return REGISTRY_ERROR;
    fd = open_directory_at(AT_FDCWD, root.c_str());
    return fd < 0 ? status_from_errno(errno) : REGISTRY_OK;
}

// Walks from `base` (not closed) down the parts; the result is always a new descriptor.
RegistryStatus walk(int base, const std::vector<std::string>& parts, std::size_t count, bool create, int& result) {
    int current = open_directory_at(base, ".");
    if (current < 0) return REGISTRY_ERROR;
    for (std::size_t i = 0; i < count; ++i) {
        int next = open_directory_at(current, parts[i].c_str());
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(current, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
                close(current);
                return REGISTRY_ERROR;
            }
            next = open_directory_at(current, parts[i].c_str());
        }
        const int error = errno;
        close(current);
        if (next < 0) return status_from_errno(error);
        current = next;
    }
    result = current;
    return REGISTRY_OK;
}

RegistryStatus open_key(std::string_view path, bool create, RegistryKey& key) {
    std::vector<std::string> parts;
    if (const RegistryStatus status = split_path(path, parts); status != REGISTRY_OK) return status;
    int root = -1;
    if (const RegistryStatus status = open_root(create, root); status != REGISTRY_OK) return status;
    int fd = -1;
    const RegistryStatus status = walk(root, parts, parts.size(), create, fd);
    close(root);
    if (status == REGISTRY_OK) key = RegistryKey(fd);
    return status;
}

struct Entry {
    std::string name;
    bool is_key;
};

// Lists a folder through its own descriptor, so that the key's descriptor keeps no
// directory-stream position between calls. A symbolic link to a folder counts as a key,
// as opening one follows it.
RegistryStatus list_entries(int directory, std::vector<Entry>& entries) {
    const int fd = open_directory_at(directory, ".");
    if (fd < 0) return REGISTRY_ERROR;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return REGISTRY_ERROR;
    }
    RegistryStatus status = REGISTRY_OK;
    while (true) {
        errno = 0;
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) status = REGISTRY_ERROR;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_key = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            is_key = fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({std::string(name), is_key});
    }
    closedir(stream);
    return status;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads at most limit + 1 bytes: one more than fits tells "too large" even if the file
// grew after it was measured.
bool read_limited(int fd, std::size_t limit, std::vector<unsigned char>& data) {
    unsigned char chunk[4096];
    while (data.size() <= limit) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
    }
    return true;
}

std::atomic<std::uint32_t> temporary_counter{0};

}  // namespace

RegistryKey::RegistryKey(RegistryKey&& other) noexcept : directory_(std::exchange(other.directory_, -1)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        if (directory_ >= 0) close(directory_);
        directory_ = std::exchange(other.directory_, -1);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    if (directory_ >= 0) close(directory_);
}

std::string registry_root() {
    if (const char* explicit_root = program_variable(program_places().settings_variable)) return explicit_root;
    const std::string config = user_config_folder();
    const std::string& folder = program_places().folder;
    return config.empty() || folder.empty() ? std::string() : config + "/" + folder + "/registry";
}

RegistryStatus registry_open_key(std::string_view path, RegistryKey& key) { return open_key(path, false, key); }

RegistryStatus registry_create_key(std::string_view path, RegistryKey& key) { return open_key(path, true, key); }

RegistryStatus registry_query_value(const RegistryKey& key, std::string_view name, void* buffer, std::size_t size,
                                    std::size_t& length) {
    if (!key.is_open()) return REGISTRY_ERROR;
    if (!valid_name(name)) return REGISTRY_INVALID_NAME;
    // Only one type's file should exist; should a crash between the rename and the removal
    // of the old type have left two, the newer one is the value last set.
    int chosen = -1;
    timespec chosen_time{};
    RegistryStatus status = REGISTRY_NOT_FOUND;
    for (const RegistryType type : ALL_TYPES) {
        const std::string file = std::string(name) + type_extension(type);
        // O_NONBLOCK: a FIFO put in the store must not hang the program.
        const int fd = openat(key.directory(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno != ENOENT) status = REGISTRY_ERROR;
            continue;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            status = REGISTRY_ERROR;
            continue;
        }
        const bool newer = chosen < 0 || info.st_mtim.tv_sec > chosen_time.tv_sec ||
                           (info.st_mtim.tv_sec == chosen_time.tv_sec && info.st_mtim.tv_nsec > chosen_time.tv_nsec);
        if (newer) {
            if (chosen >= 0) close(chosen);
            chosen = fd;
            chosen_time = info.st_mtim;
        } else {
            close(fd);
        }
    }
    if (chosen < 0) return status;
    std::vector<unsigned char> data;
    const bool read_ok = read_limited(chosen, size, data);
    close(chosen);
    if (!read_ok) return REGISTRY_ERROR;
    if (data.size() > size) return REGISTRY_TOO_LARGE;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    length = data.size();
    return REGISTRY_OK;
}

RegistryStatus registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type, const void* data,
                                  std::size_t size) {
    if (!key.is_open()) return REGISTRY_ERROR;
    if (!valid_name(name)) return REGISTRY_INVALID_NAME;
    const char* extension = type_extension(type);
    if (extension == nullptr) return REGISTRY_ERROR;
    const int directory = key.directory();

    // The temporary name ends in ".tmp", which no value's file does, and starts with a dot
    // so that listings of a key show its values.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + program_places().folder + "-" + std::to_string(getpid()) + "-" + std::to_string(temporary_counter++) + ".tmp";
        fd = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return REGISTRY_ERROR;
    }
    if (fd < 0) return REGISTRY_ERROR;
    // fsync before the rename: after a crash the value is either the old one or the new
    // one, never an empty file.
    bool ok = write_all(fd, static_cast<const unsigned char*>(data), size) && file_sync(fd) == 0;
    ok = close(fd) == 0 && ok;
    const std::string file = std::string(name) + extension;
    if (!ok || renameat(directory, temporary.c_str(), directory, file.c_str()) != 0) {
        unlinkat(directory, temporary.c_str(), 0);
        return REGISTRY_ERROR;
    }
    RegistryStatus status = REGISTRY_OK;
    for (const RegistryType other : ALL_TYPES) {
        if (other == type) continue;
        const std::string old_file = std::string(name) + type_extension(other);
        if (unlinkat(directory, old_file.c_str(), 0) != 0 && errno != ENOENT) status = REGISTRY_ERROR;
    }
    return status;
}

RegistryStatus registry_delete_key(const RegistryKey& parent, std::string_view path) {
    if (!parent.is_open()) return REGISTRY_ERROR;
    std::vector<std::string> parts;
    if (const RegistryStatus status = split_path(path, parts); status != REGISTRY_OK) return status;
    if (parts.empty()) return REGISTRY_INVALID_NAME;

    int container = -1;
    if (const RegistryStatus status = walk(parent.directory(), parts, parts.size() - 1, false, container);
        status != REGISTRY_OK)
        return status;
    RegistryKey container_key(container);
    const char* child = parts.back().c_str();
    const int target = open_directory_at(container, child);
    if (target < 0) return status_from_errno(errno);
    RegistryKey target_key(target);

    std::vector<Entry> entries;
    if (list_entries(target, entries) != REGISTRY_OK) return REGISTRY_ERROR;
    for (const Entry& entry : entries) {
        if (entry.is_key) return REGISTRY_HAS_SUBKEYS;
    }
    // Every file goes, not only values: a temporary file left by a crash must not keep the
    // key alive.
    for (const Entry& entry : entries) {
        if (unlinkat(target, entry.name.c_str(), 0) != 0 && errno != ENOENT) return REGISTRY_ERROR;
    }
    if (unlinkat(container, child, AT_REMOVEDIR) != 0) return REGISTRY_ERROR;
    return REGISTRY_OK;
}

RegistryStatus registry_count_subkeys(const RegistryKey& key, std::uint32_t& count) {
    if (!key.is_open()) return REGISTRY_ERROR;
    std::vector<Entry> entries;
    if (list_entries(key.directory(), entries) != REGISTRY_OK) return REGISTRY_ERROR;
    std::uint32_t keys = 0;
    for (const Entry& entry : entries) keys += entry.is_key ? 1 : 0;
    count = keys;
    return REGISTRY_OK;
}
