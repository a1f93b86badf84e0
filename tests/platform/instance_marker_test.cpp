#include "platform/instance_marker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace {
TEST(InstanceMarker, TheFirstInstanceIsToldSoAndLaterOnesAreNot) {
    TempFolder folder;
    const std::string path = folder.file("VT310Test.lock");
    InstanceMarker first, second, third;
    EXPECT_EQ(first.create(path), InstanceMarker::Result::FIRST_INSTANCE);
    EXPECT_EQ(second.create(path), InstanceMarker::Result::ANOTHER_RUNS);
    // The first leaves while the second still runs: the marker still says "another runs".
    first.close();
    EXPECT_EQ(third.create(path), InstanceMarker::Result::ANOTHER_RUNS);
    second.close();
    third.close();
    EXPECT_EQ(first.create(path), InstanceMarker::Result::FIRST_INSTANCE);
}

TEST(InstanceMarker, ADeadInstanceLeavesNoMarker) {
    TempFolder folder;
    const std::string path = folder.file("VT310Test.lock");
    const pid_t child = fork();
    if (child == 0) {
        InstanceMarker marker;
        marker.create(path);
        _exit(0);  // dies holding it, without closing
    }
    int status = 0;
    waitpid(child, &status, 0);
    InstanceMarker marker;
    EXPECT_EQ(marker.create(path), InstanceMarker::Result::FIRST_INSTANCE);
}

TEST(InstanceMarker, AnUnusableFolderFails) {
    InstanceMarker marker;
    EXPECT_EQ(marker.create("/nonexistent-folder/VT310Test.lock"), InstanceMarker::Result::FAILED);
}
}  // namespace
