/*
 * Tests the first-run registration that `load_settings` starts when no key exists. It asks a
 * yes/no box. A yes runs the dialogs set with `install_registration_dialogs` and saves what they
 * chose, and a no ends the load as REGISTRATION_DECLINED. The fixture marks the state as the first
 * instance and removes the dialogs in TearDown, so one test's callback never runs in another.
 */
#include "settings/registration.h"

#include <gtest/gtest.h>

#include <optional>

#include "settings/registry_settings.h"
#include "tests/settings/settings_sandbox.h"
#include "tests/support/scripted_message_boxes.h"

namespace fs = std::filesystem;

namespace {

class Registration : public SettingsSandbox {
protected:
    void SetUp() override {
        SettingsSandbox::SetUp();
        state_.first_instance = true;
    }
    void TearDown() override {
        install_registration_dialogs(nullptr);
        SettingsSandbox::TearDown();
    }
};

// With no key in the sandbox the load asks without an owner window. IDNO declines, and nothing is
// written, not even the Software folder.
TEST_F(Registration, DeclinedLeavesNoPortAndNoKey) {
    ScriptedMessageBoxes boxes({IDNO});
    EXPECT_EQ(load_settings(state_), SettingsLoad::REGISTRATION_DECLINED);
    EXPECT_FALSE(fs::exists(root_ / "Software"));

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, NO_WINDOW);
    EXPECT_EQ(shown[0].text, "Czy chcesz zarejestrować ten program w systemie?");
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(Registration, AcceptedRunsTheDialogsAndSavesEverything) {
    ScriptedMessageBoxes boxes({IDYES});
    std::optional<bool> first_instance_seen;
    // While the dialogs run they see first_instance false, and after the load it is true again.
    install_registration_dialogs([&](AppState& state) {
        first_instance_seen = state.first_instance;
        state.port_number = 4;
        state.colors = {1, 2};
        return true;
    });
    EXPECT_EQ(load_settings(state_), SettingsLoad::LOADED);
    EXPECT_EQ(first_instance_seen, false);
    EXPECT_TRUE(state_.first_instance);

    AppState loaded;
    set_defaults(loaded);
    // A second load over fresh defaults reads back what the dialogs set, and the default log file
    // name, without asking again.
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.port_number, 4);
    EXPECT_EQ(loaded.colors, (std::array<std::uint32_t, 2>{1, 2}));
    EXPECT_EQ(log_file_name(loaded), DEFAULT_LOG_FILE);
    EXPECT_EQ(boxes.shown().size(), 1u) << "the second load finds the key";
}

TEST_F(Registration, CancelledDialogsSaveNothing) {
    // Both a missing callback and one returning false give NOT_SAVED rather than a decline. Each
    // keeps first_instance and writes nothing.
    const RegistrationDialogs cases[] = {
        nullptr,  // the desktop program has not installed its dialogs
        [](AppState&) { return false; },
    };
    for (const RegistrationDialogs& dialogs : cases) {
        ScriptedMessageBoxes boxes({IDYES});
        install_registration_dialogs(dialogs);
        state_.first_instance = true;
        EXPECT_EQ(run_registration(state_), ::Registration::NOT_SAVED) << "only declining ends the program quietly";
        EXPECT_TRUE(state_.first_instance);
        EXPECT_FALSE(fs::exists(root_ / "Software"));
    }
}

}  // namespace
