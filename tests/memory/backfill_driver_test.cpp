// Back-fill's conversation through the background request slot, with the test in the
// communication thread's place: which instruments get a survey, and how often one that fails
// is asked again.
#include "memory/backfill_driver.h"

#include <gtest/gtest.h>

#include "state/messages.h"
#include "state/requests.h"

namespace {
constexpr std::uint32_t SERIAL = 12345678;
constexpr WindowHandle WINDOW = 7;
const std::uint32_t SURVEY = request_code_for(JOB_MEMORY_SURVEY);

class BackfillDriverTest : public ::testing::Test {
protected:
    BackfillDriverTest() { set_defaults(state); }
    void status(std::uint32_t word) {
        std::lock_guard lock(state.lock);
        state.device_status = word;
    }
    std::uint32_t asked() { return pending_background_request(state).code; }
    // The job in the background slot runs and fails: answered as the job answers.
    void fail_job() {
        const PendingRequest taken = take_request(state);
        ASSERT_TRUE(taken.background);
        ASSERT_EQ(finish_request(state, taken), WINDOW);
        EXPECT_TRUE(driver.answer({MSG_MEMORY_SURVEY, 0, 0, {}}));
    }
    AppState state;
    BackfillDriver driver{state, WINDOW};
};

TEST_F(BackfillDriverTest, OnlyAnInstrumentWithALoggingMemoryIsSurveyed) {
    struct Case {
        std::uint32_t status;
        bool surveyed;
    } cases[] = {
        {0x00, true},
        {0x08, true},               // a calibration error: the memory is still there
        {STATUS_NO_MEMORY, false},
        {STATUS_NO_MEMORY | 0x01, false},
        {0x0000FFFF, false},        // no status read yet since the start
        {STATUS_NO_LINK, false},
    };
    for (const Case& c : cases) {
        BackfillDriver fresh(state, WINDOW);
        status(c.status);
        fresh.identified(SERIAL);
        fresh.cycle_done();
        fresh.cycle_done();
        EXPECT_EQ(asked() == SURVEY, c.surveyed) << std::hex << c.status;
        EXPECT_EQ(fresh.running(), c.surveyed || c.status > 0xFF) << std::hex << c.status;
        fresh.identified(std::nullopt);
        EXPECT_EQ(asked(), 0u);
    }
    // A status read after the identification lets the survey go.
    status(0x0000FFFF);
    driver.identified(SERIAL);
    driver.cycle_done();
    EXPECT_EQ(asked(), 0u);
    status(0);
    driver.cycle_done();
    EXPECT_EQ(asked(), SURVEY);
}

TEST_F(BackfillDriverTest, ASurveyThatFailedIsNotAskedAgainAtEveryIdentification) {
    status(0);
    driver.identified(SERIAL);
    ASSERT_EQ(asked(), SURVEY);
    fail_job();
    for (int i = 0; i < 5; ++i) {
        driver.identified(std::nullopt);
        driver.identified(SERIAL);
        driver.cycle_done();
        EXPECT_EQ(asked(), 0u) << "identification " << i;
    }
    // The erase's comparison the user asks for does not wait for the pause.
    driver.audit();
    EXPECT_EQ(asked(), SURVEY);
    EXPECT_TRUE(driver.auditing());
    fail_job();
    EXPECT_FALSE(driver.auditing());
    // Another instrument is surveyed at once.
    driver.identified(std::nullopt);
    driver.identified(SERIAL + 1);
    EXPECT_EQ(asked(), SURVEY);
}
}  // namespace
