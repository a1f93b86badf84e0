// Writing whole lines, as the log writer and the memory export do.
#include "logging/line_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(WriteLogRecord, ReportsEachFailureAndAFailedFlushOutranksAFailedWrite) {
    TempFolder folder;
    const std::string path = folder.file("log.txt");
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    EXPECT_EQ(write_log_record(file, "one\r\n"), LOG_OK);
    EXPECT_EQ(write_log_record(file, "two\r\n"), LOG_OK);
    EXPECT_EQ(read_bytes(path), "one\r\ntwo\r\n");
    ::close(file);

    EXPECT_EQ(write_log_record(-1, "x"), LOG_ERR_NOT_OPEN);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_log_record(full, "x\r\n"), LOG_ERR_WRITE);
    ::close(full);

    // A path-only descriptor can neither be written nor synchronised.
    const int path_only = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(path_only, 0);
    EXPECT_EQ(write_log_record(path_only, "x\r\n"), LOG_ERR_FLUSH);
    ::close(path_only);
    EXPECT_EQ(read_bytes(path), "one\r\ntwo\r\n");
}

TEST(WriteLogRecord, ARecordThatStopsPartWayIsCutBackToTheLastWholeLine) {
    // A file of whole lines that ends 3 bytes short of a page, so that a tmpfs with no page
    // left takes 3 bytes of the next record, as the size limit does.
    const std::string line = "2024.01.12 14:05:07,1013.2\r\n";
    std::string lines;
    while (lines.size() + line.size() + 2 <= 4093) lines += line;
    lines += std::string(4093 - lines.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(lines.size(), 4093u);
    const std::string record = "2024.01.12 14:05:08,1013.3\r\n";

    const auto check = [&](const std::string& what, const std::string& path, auto&& make_full) {
        write_bytes(path, lines);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0) << what;
        make_full();
        bool whole = true;
        EXPECT_EQ(write_log_record(fd, record, &whole), LOG_ERR_WRITE) << what;
        EXPECT_FALSE(whole) << what;
        EXPECT_EQ(read_bytes(path), lines) << what;
        ::close(fd);
    };

    TempFolder folder;
    {
        FileSizeLimit limit(RLIM_INFINITY);
        check("file size limit", folder.file("limited.txt"), [&] { limit.set(4096); });
    }
    SmallTmpfs disk("16k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here; the size limit case ran";
    check("full tmpfs", disk.file("full.txt"), [&] {
        const int filler = ::open(disk.file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string page(4096, 'f');
        while (::write(filler, page.data(), page.size()) > 0) {
        }
        ::close(filler);
    });
}

}  // namespace
