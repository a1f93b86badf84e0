// The core's problems are told under the name of the program that runs: a logger's journal
// must not say "vt310:".
#include "state/program_start.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {
TEST(ProblemReport, TheLineNamesTheRunningProgram) {
    struct Case {
        const char* program;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"vt310d", "the archive cannot be written", "vt310d: the archive cannot be written\n"},
        {"vt310-barograph", "COM5 (/dev/ttyS4): held by gpsd (pid 812)\nEnd that program.\n",
         "vt310-barograph: COM5 (/dev/ttyS4): held by gpsd (pid 812)\nEnd that program.\n"},
        {"vt310", "", "vt310: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        start_program(c.program);
        EXPECT_EQ(running_program(), c.program);
        testing::internal::CaptureStderr();
        report_problem(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    start_program("vt310");  // as the test program started
}

// A program that runs for days replaces buffers of megabytes (a span's rows, a chart's picture)
// again and again: once one has been freed, the next of a smaller size is still mapped on its own
// and goes back to the system when freed, not carved from the heap where it stays.
TEST(ProgramStart, LargeBlocksStayMappedAfterALargerOneWasFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator is not the C library's";
#else
    start_program("vt310");
    constexpr std::size_t MB = 1024 * 1024;
    void* larger = std::malloc(8 * MB);
    std::memset(larger, 1, 8 * MB);
    std::free(larger);
    const std::size_t mapped_before = mallinfo2().hblks;
    void* next = std::malloc(2 * MB);
    EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
    std::free(next);
    EXPECT_EQ(mallinfo2().hblks, mapped_before);
#endif
}
}  // namespace
