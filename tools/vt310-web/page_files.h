#pragma once
// The page's files, built into the program (page/files.cmake lists them): served from memory,
// so no request ever reads the disk or names a path on it.

#include <cstddef>
#include <string_view>

struct PageFile {
    std::string_view path;          // "/index.html"
    std::string_view content_type;  // "text/html; charset=utf-8"
    std::string_view etag;          // strong: a digest of the content, in quotes
    const unsigned char* data;
    std::size_t size;
};

// The file answered at `path` exactly ("/" is index.html); none for anything else, so a path
// that climbs or is encoded never reaches a file.
const PageFile* find_page_file(std::string_view path);
