#include "archive/archive_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_write.h"

// A shim over the system's own VFS: every call goes to it but the writes and syncs of named
// files, which go to the same descriptor through the seams. SQLite does not hand out a file's
// descriptor, so it is taken from the system VFS's file record, whose first members have kept
// their layout for a decade (methods, VFS, inode, descriptor); the descriptor is believed
// only when it names the file opened, else that file keeps the system's own writes.
namespace {

struct SystemFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int fd;
};

struct ShimFile {
    sqlite3_file base;
    int fd;  // -1: the system's own writes and syncs
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* system_vfs = nullptr;

ShimFile* shim(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }

int shim_close(sqlite3_file* f) { return shim(f)->real()->pMethods->xClose(shim(f)->real()); }

int shim_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return shim(f)->real()->pMethods->xRead(shim(f)->real(), data, amount, offset);
}

int shim_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    ShimFile* file = shim(f);
    if (file->fd < 0) return file->real()->pMethods->xWrite(file->real(), data, amount, offset);
    // SQLite reads and writes at positions of its own (pread, pwrite), so moving the
    // descriptor's offset disturbs nothing.
    if (::lseek(file->fd, offset, SEEK_SET) != offset) return SQLITE_IOERR_SEEK;
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = static_cast<std::size_t>(amount);
    while (left > 0) {
        const ssize_t written = file_write(file->fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            return error == ENOSPC || error == EFBIG || error == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return SQLITE_OK;
}

int shim_truncate(sqlite3_file* f, sqlite3_int64 size) { return shim(f)->real()->pMethods->xTruncate(shim(f)->real(), size); }

int shim_sync(sqlite3_file* f, int flags) {
    ShimFile* file = shim(f);
    if (file->fd < 0) return file->real()->pMethods->xSync(file->real(), flags);
    const bool data_only = (flags & SQLITE_SYNC_DATAONLY) != 0;
    return (data_only ? file_data_sync(file->fd) : file_sync(file->fd)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return shim(f)->real()->pMethods->xFileSize(shim(f)->real(), size); }
int shim_lock(sqlite3_file* f, int level) { return shim(f)->real()->pMethods->xLock(shim(f)->real(), level); }
int shim_unlock(sqlite3_file* f, int level) { return shim(f)->real()->pMethods->xUnlock(shim(f)->real(), level); }
int shim_check_reserved(sqlite3_file* f, int* out) {
    return shim(f)->real()->pMethods->xCheckReservedLock(shim(f)->real(), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg) {
    return shim(f)->real()->pMethods->xFileControl(shim(f)->real(), op, arg);
}
int shim_sector_size(sqlite3_file* f) { return shim(f)->real()->pMethods->xSectorSize(shim(f)->real()); }
int shim_device_characteristics(sqlite3_file* f) {
    return shim(f)->real()->pMethods->xDeviceCharacteristics(shim(f)->real());
}
int shim_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return shim(f)->real()->pMethods->xShmMap(shim(f)->real(), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return shim(f)->real()->pMethods->xShmLock(shim(f)->real(), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) { shim(f)->real()->pMethods->xShmBarrier(shim(f)->real()); }
int shim_shm_unmap(sqlite3_file* f, int remove) { return shim(f)->real()->pMethods->xShmUnmap(shim(f)->real(), remove); }
int shim_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return shim(f)->real()->pMethods->xFetch(shim(f)->real(), offset, amount, out);
}
int shim_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return shim(f)->real()->pMethods->xUnfetch(shim(f)->real(), offset, page);
}

const sqlite3_io_methods shim_methods = {
    3,          shim_close,       shim_read,           shim_write,         shim_truncate,      shim_sync,
    shim_file_size, shim_lock,    shim_unlock,         shim_check_reserved, shim_file_control, shim_sector_size,
    shim_device_characteristics, shim_shm_map, shim_shm_lock, shim_shm_barrier, shim_shm_unmap, shim_fetch,
    shim_unfetch,
};

// The descriptor of the system VFS's file just opened at `path`, or -1 when it cannot be
// told for sure.
int descriptor_of(sqlite3_file* real, const char* path) {
    if (path == nullptr || real->pMethods == nullptr || real->pMethods->iVersion < 3) return -1;
    const int fd = reinterpret_cast<const SystemFileHead*>(real)->fd;
    struct stat opened {}, named {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || ::stat(path, &named) != 0) return -1;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && S_ISREG(opened.st_mode) ? fd : -1;
}

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    ShimFile* file = shim(f);
    file->base.pMethods = nullptr;
    file->fd = -1;
    const int result = system_vfs->xOpen(system_vfs, name, file->real(), flags, out_flags);
    if (result != SQLITE_OK || file->real()->pMethods == nullptr) return result;
    // The main database, its WAL and a journal: the files whose writes keep the rows.
    if (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL))
        file->fd = descriptor_of(file->real(), name);
    file->base.pMethods = &shim_methods;
    return SQLITE_OK;
}

int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) { return system_vfs->xDelete(system_vfs, name, sync_dir); }
int shim_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return system_vfs->xAccess(system_vfs, name, flags, out);
}
int shim_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return system_vfs->xFullPathname(system_vfs, name, size, out);
}
void* shim_dl_open(sqlite3_vfs*, const char* name) { return system_vfs->xDlOpen(system_vfs, name); }
void shim_dl_error(sqlite3_vfs*, int size, char* out) { system_vfs->xDlError(system_vfs, size, out); }
void (*shim_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return system_vfs->xDlSym(system_vfs, handle, symbol);
}
void shim_dl_close(sqlite3_vfs*, void* handle) { system_vfs->xDlClose(system_vfs, handle); }
int shim_randomness(sqlite3_vfs*, int size, char* out) { return system_vfs->xRandomness(system_vfs, size, out); }
int shim_sleep(sqlite3_vfs*, int microseconds) { return system_vfs->xSleep(system_vfs, microseconds); }
int shim_current_time(sqlite3_vfs*, double* out) { return system_vfs->xCurrentTime(system_vfs, out); }
int shim_get_last_error(sqlite3_vfs*, int size, char* out) {
    return system_vfs->xGetLastError ? system_vfs->xGetLastError(system_vfs, size, out) : 0;
}
int shim_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return system_vfs->xCurrentTimeInt64(system_vfs, out);
}

sqlite3_vfs shim_vfs{};

}  // namespace

int archive_file_descriptor(sqlite3_file* file) {
    return file != nullptr && file->pMethods == &shim_methods ? shim(file)->fd : -1;
}

const char* archive_vfs_name() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Before SQLite starts: a connection then takes no bulk allocation of cache pages up
        // front; the archive's writer touches a page or two a minute.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        system_vfs = sqlite3_vfs_find("unix");
        if (system_vfs == nullptr) system_vfs = sqlite3_vfs_find(nullptr);
        shim_vfs.iVersion = 2;
        shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + system_vfs->szOsFile;
        shim_vfs.mxPathname = system_vfs->mxPathname;
        shim_vfs.zName = "vt310-archive";
        shim_vfs.xOpen = shim_open;
        shim_vfs.xDelete = shim_delete;
        shim_vfs.xAccess = shim_access;
        shim_vfs.xFullPathname = shim_full_pathname;
        shim_vfs.xDlOpen = shim_dl_open;
        shim_vfs.xDlError = shim_dl_error;
        shim_vfs.xDlSym = shim_dl_sym;
        shim_vfs.xDlClose = shim_dl_close;
        shim_vfs.xRandomness = shim_randomness;
        shim_vfs.xSleep = shim_sleep;
        shim_vfs.xCurrentTime = shim_current_time;
        shim_vfs.xGetLastError = shim_get_last_error;
        shim_vfs.xCurrentTimeInt64 = shim_current_time_int64;
        sqlite3_vfs_register(&shim_vfs, 0);
    });
    return shim_vfs.zName;
}
