#pragma once
// Real ways for a write to stop part-way: a file size limit on this process (no privileges
// needed) and a small file system that fills up (only where one can be mounted).

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

// Files of this process cannot grow past `bytes` while it lives: a write beyond the limit
// stops where the limit is and the next one fails with EFBIG (the signal that would end the
// process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        set(bytes);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        ::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void set(rlim_t bytes) {
        const rlimit limit{bytes, saved_limit_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void lift() { ::setrlimit(RLIMIT_FSIZE, &saved_limit_); }

private:
    rlimit saved_limit_{};
    sighandler_t saved_handler_ = SIG_DFL;
};

// A tmpfs of `size` bytes, unmounted at the end; mounted() is false where mounting is not
// allowed.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const char* size) {
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    TempFolder folder_;
    bool mounted_ = false;
};
