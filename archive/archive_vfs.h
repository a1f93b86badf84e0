#pragma once
// The archive's files are written through the program's file write and sync seams
// (platform/file_write.h), like every other file it writes, so that a test can stand a disk
// that stops answering in for the file system under SQLite too.

// The name of the SQLite VFS that does so, registered on the first call (not as the default).
const char* archive_vfs_name();

struct sqlite3_file;
// The descriptor of a main file, journal or write-ahead file opened through that VFS, or -1
// when it is not known.
int archive_file_descriptor(sqlite3_file* file);
