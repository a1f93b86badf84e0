# Writes OUTPUT: a C++ source holding each of FILES (in SOURCE_DIR) as bytes, with its content
# type and a strong ETag (its SHA-256), for page_files.h. Run at build time, whenever a file
# of the page changes.
set(types_html "text/html; charset=utf-8")
set(types_htm "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_mjs "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_json "application/json")
set(types_webmanifest "application/manifest+json")
set(types_svg "image/svg+xml")
set(types_png "image/png")
set(types_ico "image/x-icon")
set(types_txt "text/plain; charset=utf-8")
set(types_woff2 "font/woff2")

# The list comes with | between the names: a ; would split the command line.
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS FILES)
  if(NOT name MATCHES "^[A-Za-z0-9._/-]+$" OR name MATCHES "\\.\\.")
    message(FATAL_ERROR "the page's file ${name} needs a plain name: letters, digits, . _ - /")
  endif()
  string(REGEX MATCH "[^.]+$" extension "${name}")
  string(TOLOWER "${extension}" extension)
  if(NOT DEFINED types_${extension})
    message(FATAL_ERROR "the page's file ${name}: no content type known for .${extension}")
  endif()
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  file(SHA256 "${SOURCE_DIR}/${name}" digest)
  string(SUBSTRING "${digest}" 0 32 digest)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of a few hundred bytes, so that compilers and diffs of the source stay comfortable.
  string(REGEX REPLACE "((0x..,){64})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"/${name}\", \"${types_${extension}}\", \"\\\"${digest}\\\"\", file${index}, sizeof file${index} - 1},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Made by embed_page.cmake from the page's files: not to be edited.
#include \"tools/vt310-web/page_files.h\"

#include <iterator>

namespace {
${arrays}
const PageFile files[] = {
${entries}};
}  // namespace

const PageFile* find_page_file(std::string_view path) {
    if (path == \"/\") path = \"/index.html\";
    for (const PageFile& file : files)
        if (file.path == path) return &file;
    return nullptr;
}
")
# Written only when it changes, so that an unchanged page compiles nothing again.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
