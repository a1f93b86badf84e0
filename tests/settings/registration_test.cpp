#include "settings/registration.h"

#include <gtest/gtest.h>

#include "settings/registry_settings.h"
#include "tests/settings/settings_sandbox.h"
#include "tests/support/scripted_message_boxes.h"

namespace fs = std::filesystem;

namespace {

class Registration : public SettingsSandbox {
protected:
    void SetUp() override {
        SettingsSandbox::SetUp();
        state_.first_instance = 1;
    }
    void TearDown() override {
        install_registration_dialogs(nullptr);
        SettingsSandbox::TearDown();
    }
};

TEST_F(Registration, DeclinedLeavesNoPortAndNoKey) {
    ScriptedMessageBoxes boxes({IDNO});
    EXPECT_EQ(load_settings(state_), 0);
    EXPECT_EQ(state_.port_number, -1);
    EXPECT_FALSE(fs::exists(root_ / "Software"));

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, NO_WINDOW);
    EXPECT_EQ(shown[0].text, "Czy chcesz zarejestrować ten program w systemie?");
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(Registration, AcceptedRunsTheDialogsAndSavesEverything) {
    ScriptedMessageBoxes boxes({IDYES});
    std::int32_t first_instance_seen = -1;
    install_registration_dialogs([&](AppState& state) {
        first_instance_seen = state.first_instance;
        state.port_number = 4;
        state.colors = {1, 2};
        return true;
    });
    EXPECT_NE(load_settings(state_), 0);
    EXPECT_EQ(first_instance_seen, 0);
    EXPECT_EQ(state_.first_instance, 1);

    AppState loaded;
    set_defaults(loaded);
    ASSERT_NE(load_settings(loaded), 0);
    EXPECT_EQ(loaded.port_number, 4);
    EXPECT_EQ(loaded.colors, (std::array<std::uint32_t, 2>{1, 2}));
    EXPECT_STREQ(loaded.log_file_name, DEFAULT_LOG_FILE);
    EXPECT_EQ(boxes.shown().size(), 1u) << "the second load finds the key";
}

TEST_F(Registration, CancelledDialogsSaveNothing) {
    const RegistrationDialogs cases[] = {
        nullptr,  // the desktop program has not installed its dialogs
        [](AppState& state) {
            state.first_instance = 5;
            return false;
        },
    };
    for (const RegistrationDialogs& dialogs : cases) {
        ScriptedMessageBoxes boxes({IDYES});
        install_registration_dialogs(dialogs);
        state_.first_instance = 1;
        EXPECT_EQ(run_registration(state_), 0);
        EXPECT_EQ(state_.first_instance, 1);
        EXPECT_NE(state_.port_number, -1) << "only declining drops the port";
        EXPECT_FALSE(fs::exists(root_ / "Software"));
    }
}

}  // namespace
