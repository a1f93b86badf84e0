#pragma once
// The archive as the barograph opens it: nothing while the file does not exist yet, so the
// window can say there is no archive rather than draw an empty one.

#include <memory>
#include <string>

#include "archive/archive_rows.h"

std::unique_ptr<ArchiveRows> open_existing_archive(const std::string& path);
