/*
 * Creates a uniquely named folder with mkdtemp, throwing if that fails, and removes it and its
 * contents on destruction, ignoring errors.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt310-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
