/*
 * Checks InstanceMarker, which tells the first holder of a marker path from later ones: create
 * reports FIRST_INSTANCE, ANOTHER_RUNS or FAILED, and close gives the claim up. The tests show
 * that the claim lasts while any holder still has it and does not outlive a process that dies
 * holding it. It is refused in folders others could write to or own, and through a symbolic link.
 * Without XDG_RUNTIME_DIR, marker_path uses a private folder under XDG_STATE_HOME.
 */
#include "platform/instance_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/scoped_locale.h"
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
    // A closed marker object can be reused: with all three closed, the path can be claimed again.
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
    // Waiting for the child makes sure it has ended before the parent claims the path.
    waitpid(child, &status, 0);
    InstanceMarker marker;
    EXPECT_EQ(marker.create(path), InstanceMarker::Result::FIRST_INSTANCE);
}

TEST(InstanceMarker, OnlyAFolderOfTheUsersOwnClosedToOthersIsUsed) {
    TempFolder folder;
    InstanceMarker marker;
    EXPECT_EQ(marker.create("/nonexistent-folder/VT310Test.lock"), InstanceMarker::Result::FAILED);
    // A shared folder such as /tmp: another user could have made the marker first.
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    EXPECT_EQ(marker.create(folder.file("VT310Test.lock")), InstanceMarker::Result::FAILED);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    const std::string other = folder.file("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    if (::chown(other.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)) == 0) {  // only root may give a folder away
        EXPECT_EQ(marker.create(other + "/VT310Test.lock"), InstanceMarker::Result::FAILED);
    }
    std::filesystem::create_directory_symlink(folder.path(), folder.file("link"));
    EXPECT_EQ(marker.create(folder.file("link") + "/VT310Test.lock"), InstanceMarker::Result::FAILED);
    // The same object, after its refusals, still claims the real folder, so a FAILED create leaves
    // nothing held.
    EXPECT_EQ(marker.create(folder.file("VT310Test.lock")), InstanceMarker::Result::FIRST_INSTANCE);
}

TEST(InstanceMarker, WithoutARuntimeFolderTheMarkerIsKeptInAPrivateFolderOfTheUser) {
    TempFolder folder;
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedVariable state("XDG_STATE_HOME", folder.file("state").c_str());
    const std::string path = InstanceMarker::marker_path();
    EXPECT_EQ(path, folder.file("state") + "/vt310/VT310Test.lock");
    struct stat made {};
    ASSERT_EQ(::stat((folder.file("state") + "/vt310").c_str(), &made), 0);
    // marker_path itself made the vt310 folder, with permission bits for the owner only.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    InstanceMarker marker;
    EXPECT_EQ(marker.create(path), InstanceMarker::Result::FIRST_INSTANCE);
}
}  // namespace
