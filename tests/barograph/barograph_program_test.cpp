// vt310-barograph where Qt has no display to start on: it says so and ends with 1, as its
// usage promises, whether no display is named or the one named does not answer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

TEST(BarographProgram, WithoutAUsableDisplayItSaysSoAndExitsWithOne) {
    const struct {
        const char* what;
        const char* display;  // nullptr: unset
        const char* expected;
    } cases[] = {
        {"no display at all", nullptr, "vt310-barograph: no display found"},
        {"a display nobody serves", ":987", "vt310-barograph: Qt could not start on this display."},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable display("DISPLAY", c.display);
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
        const std::string errors = folder.file(std::string(c.display ? "served" : "none") + ".txt");
        const pid_t child = spawn_process({VT310_BAROGRAPH_PATH}, errors);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::stringstream text;
        text << std::ifstream(errors).rdbuf();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << text.str();
        EXPECT_NE(text.str().find(c.expected), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << text.str();
    }
}
