// Back-fill's driver on the thread of its window, with the link played by the test: the
// archive's reads at an identification's survey go to a worker, so an archive whose disk does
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
constexpr WindowHandle WINDOW = 7;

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

std::uint32_t pending_job(AppState& state) { return decode_job_request(pending_request(state).code).job; }
}  // namespace

TEST(BackfillDriverTest, AStalledArchiveDiskHoldsUpNeitherTheSurveyNorTheWindow) {
    RecordingWindows windows;
    TempFolder data;
    AppState state;
    set_defaults(state);
    const auto writer = start_archive_writer(state, ArchiveWriterOptions{data.file("archive.sqlite"), {}, 100});
    std::promise<void> disk_answers;
    const std::shared_future<void> disk = disk_answers.get_future().share();
    BackfillDriver driver(state, WINDOW, [disk](const std::string&) { return std::make_unique<StalledRows>(disk); });

    driver.identified(4242);
    ASSERT_EQ(pending_job(state), JOB_MEMORY_SURVEY);
    finish_request(state);
    {
        std::lock_guard lock(state.lock);
        state.memory_survey.instrument_time = state.memory_survey.computer_time = {2026, 6, 1, 15, 12, 0, 0, 0};
        state.memory_survey.utc_s = 1781518320;  // 15 June 2026, 10:12 UTC
        state.memory_survey.interval = 1;
        state.memory_survey.state = RECORDING_ON;
        state.memory_survey.write_position = 100;
    }
    // The survey's answer is served at once, though the archive's disk holds the read.
    auto served = std::async(std::launch::async, [&] { return driver.answer({MSG_MEMORY_SURVEY, 1, 0, {}}); });
    const bool served_at_once = served.wait_for(5s) == std::future_status::ready;
    if (!served_at_once) disk_answers.set_value();  // let a stuck window thread go before failing
    ASSERT_TRUE(served_at_once) << "the window's thread waited on the archive's disk";
    EXPECT_TRUE(served.get());
    EXPECT_TRUE(driver.running());
    EXPECT_EQ(pending_request(state).code, 0u) << "a page asked for before the archive was read";

    // The disk answers: the worker says so to the window, and the pages follow.
    disk_answers.set_value();
    ASSERT_TRUE(windows.wait_for_count(posted_message(MSG_BACKFILL_ARCHIVE_READ), 1));
    EXPECT_TRUE(driver.answer(windows.posted(MSG_BACKFILL_ARCHIVE_READ).front()));
    EXPECT_EQ(pending_job(state), JOB_READ_MEMORY_PAGE);
}
