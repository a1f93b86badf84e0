#pragma once
// Where the archive lives: one file per user, shared by every program of ours that writes or
// reads the pressure's record.

#include <string>

// ${XDG_DATA_HOME:-~/.local/share}/vt310/archive.sqlite; empty without a home. The folder is
// made by the writer when it first opens the archive, never by a reader.
std::string archive_path();
