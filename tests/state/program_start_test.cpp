// The core's problems are told under the name of the program that runs: a logger's journal
// must not say "vt310:".
#include "state/program_start.h"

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
}  // namespace
