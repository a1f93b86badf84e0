// Back-fill's conversation through the background request slot, with the test in the
// communication thread's place: which instruments get a survey, how often one that fails is
// asked again, and the archive's reads at a survey on a worker, so an archive whose disk does
// not answer holds up back-fill alone, never the window's thread.
#include "memory/backfill_driver.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "archive/archive_writer.h"
#include "state/job_words.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/support/recording_windows.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
constexpr std::uint32_t SERIAL = 12345678;
constexpr WindowHandle WINDOW = 7;
const std::uint32_t SURVEY = request_code_for(JOB_MEMORY_SURVEY);

// An archive on a disk that does not answer until the test lets it.
class StalledRows final : public ArchiveRows {
public:
    explicit StalledRows(std::shared_future<void> disk) : disk_(std::move(disk)) {}
    std::vector<std::uint32_t> instruments() override { return {}; }
    std::vector<MinuteRow> rows(std::uint32_t, std::int64_t, std::int64_t) override {
        disk_.wait();
        return {};
    }
    std::string problem() const override { return {}; }

private:
    std::shared_future<void> disk_;
};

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
TEST_F(BackfillDriverTest, AStalledArchiveDiskHoldsUpNeitherTheSurveyNorTheWindow) {
    RecordingWindows windows;
    TempFolder data;
    const auto writer = start_archive_writer(state, ArchiveWriterOptions{data.file("archive.sqlite"), {}, 100});
    std::promise<void> disk_answers;
    const std::shared_future<void> disk = disk_answers.get_future().share();
    BackfillDriver stalled(state, WINDOW, [disk](const std::string&) { return std::make_unique<StalledRows>(disk); });

    status(0);
    stalled.identified(4242);
    ASSERT_EQ(asked(), SURVEY);
    finish_request(state, take_request(state));
    {
        std::lock_guard lock(state.lock);
        state.memory_survey.instrument_time = state.memory_survey.computer_time = {2026, 6, 1, 15, 12, 0, 0, 0};
        state.memory_survey.utc_s = 1781518320;  // 15 June 2026, 10:12 UTC
        state.memory_survey.interval = 1;
        state.memory_survey.state = RECORDING_ON;
        state.memory_survey.write_position = 100;
    }
    // The survey's answer is served at once, though the archive's disk holds the read.
    auto served = std::async(std::launch::async, [&] { return stalled.answer({MSG_MEMORY_SURVEY, 1, 0, {}}); });
    const bool served_at_once = served.wait_for(5s) == std::future_status::ready;
    if (!served_at_once) disk_answers.set_value();  // let a stuck window thread go before failing
    ASSERT_TRUE(served_at_once) << "the window's thread waited on the archive's disk";
    EXPECT_TRUE(served.get());
    EXPECT_TRUE(stalled.running());
    EXPECT_EQ(asked(), 0u) << "a page asked for before the archive was read";

    // The disk answers: the worker says so to the window, and the pages follow.
    disk_answers.set_value();
    ASSERT_TRUE(windows.wait_for_count(posted_message(MSG_BACKFILL_ARCHIVE_READ), 1));
    EXPECT_TRUE(stalled.answer(windows.posted(MSG_BACKFILL_ARCHIVE_READ).front()));
    EXPECT_EQ(decode_job_request(asked()).job, JOB_READ_MEMORY_PAGE);
}
}  // namespace
