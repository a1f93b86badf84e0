/*
 * Opens a reader only when stat finds the path; otherwise it returns null.
 */
#include "barograph/barograph_archive.h"

#include <sys/stat.h>

#include "archive/archive_reader.h"

std::unique_ptr<ArchiveRows> open_existing_archive(const std::string& path) {
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0) return nullptr;
    return open_archive_reader(path);
}
