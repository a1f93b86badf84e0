/*
 * Builds the per-user archive path from the user data folder.
 */
#include "archive/archive_place.h"

#include "platform/user_folders.h"

std::string archive_path() {
    const std::string data = user_data_folder();
    return data.empty() ? std::string() : data + "/vt310/archive.sqlite";
}
