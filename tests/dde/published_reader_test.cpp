// The publishing service and its one reader tied together: what the program publishes, under
// every locale the tests use, reads back as what was measured, through the record item and,
// as from a program too old to offer it, through the three texts. The service runs on a poll
// loop of its own thread (the program's user-interface thread); the reader on the test's.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>

#include "dde/dde_server.h"
#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "ipc/descriptor_watch.h"
#include "platform/codepage.h"
#include "state/messages.h"
#include "state/published_reader.h"
#include "state/reading_presentation.h"
#include "tests/support/recording_windows.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
constexpr std::uint32_t SERIAL = 12345678;
constexpr WindowHandle MAIN_WINDOW = 7;
constexpr const char* TEXT_ITEMS[] = {DDE_ITEM_RESULT, DDE_ITEM_READING, DDE_ITEM_STATUS};

class PublishedReaderTest : public ::testing::Test {
protected:
    // Runs `work` on the loop's thread, where the program runs everything of the service.
    template <typename F>
    auto on_loop(F work) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        loop_.post([&task] { task(); });
        return result.get();
    }

    PublishedReaderTest() {
        previous_watcher_ = install_descriptor_watcher(&loop_);
        thread_ = std::thread([this] {
            while (!stopping_) loop_.run_once(20ms);
        });
        set_defaults(state_);
        state_.main_window = MAIN_WINDOW;
    }
    ~PublishedReaderTest() override {
        on_loop([this] {
            dde_stop();
            if (older_) dde_uninitialize(older_);
            return 0;
        });
        stopping_ = true;
        thread_.join();
        install_descriptor_watcher(previous_watcher_);
    }

    // A poll cycle as the communication thread ends it: the reading in the state record, the
    // status line, then the end of the cycle on the window's thread.
    void measure(std::int32_t tenths, std::uint32_t status) {
        {
            std::lock_guard lock(state_.lock);
            state_.instrument_serial = SERIAL;
            state_.pressure = tenths;
            state_.device_status = status;
            state_.reading.serial = SERIAL;
            state_.reading.pressure = tenths;
            state_.reading.status = status;
            state_.reading.taken_ms = utc_now_ms();
        }
        windows_.set_item_text(MAIN_WINDOW, ITEM_STATUS, status_text(status));
        on_loop([this] { return dde_follow_instrument(state_, {MSG_CYCLE_DONE, 0, 0, {}}); });
    }

    // A program from before the record item: the three texts alone, as `texts_` holds them.
    void start_older_service() {
        ASSERT_EQ(on_loop([this] {
                      if (dde_initialize(older_, [this](auto... a) { return older_callback(a...); },
                                         CBF_FAIL_POKES | CBF_FAIL_EXECUTES) != DMLERR_NO_ERROR)
                          return false;
                      older_service_ = dde_create_string_handle(older_, DDE_SERVICE_NAME);
                      older_topic_ = dde_create_string_handle(older_, dde_topic_name(SERIAL));
                      for (std::size_t i = 0; i < 3; ++i) older_items_[i] = dde_create_string_handle(older_, TEXT_ITEMS[i]);
                      return dde_name_service(older_, older_service_, DNS_REGISTER) != 0;
                  }),
                  true);
    }
    DdeData older_callback(std::uint32_t type, std::uint32_t format, DdeConversation, DdeString hsz1, DdeString hsz2,
                           DdeData, std::uintptr_t, std::uintptr_t) {
        int item = -1;
        for (int i = 0; i < 3; ++i)
            if (dde_cmp_string_handles(hsz2, older_items_[i]) == 0) item = i;
        const bool valid = format == CF_TEXT && dde_cmp_string_handles(hsz1, older_topic_) == 0 && item >= 0;
        switch (type) {
        case XTYP_CONNECT: return dde_cmp_string_handles(hsz1, older_topic_) == 0;
        case XTYP_WILDCONNECT: {
            const DdeStringPair pairs[2] = {{older_service_, older_topic_}, {0, 0}};
            return dde_create_data_handle(older_, pairs, sizeof pairs, 0, 0, format, 0);
        }
        case XTYP_REQUEST:
        case XTYP_ADVREQ:
            return valid ? dde_create_data_handle(older_, texts_[item].data(), texts_[item].size(), 0, hsz2, CF_TEXT, 0) : 0;
        case XTYP_ADVSTART: return valid;
        default: return 0;
        }
    }
    // The older program's cycle: its texts are the ones the service publishes now, to the byte.
    void older_cycle(const std::array<std::string, 3>& texts) {
        on_loop([&] {
            texts_ = texts;
            for (DdeString item : older_items_) dde_post_advise(older_, older_topic_, item);
            return 0;
        });
    }

    // The next reading the reader gives; none within the time-out.
    static std::optional<PublishedReading> next(PublishedReader& reader) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<PublishedReading> readings;
        while (readings.empty() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{reader.descriptor(), POLLIN, 0};
            poll(&ready, 1, 100);
            if (!reader.read(readings)) break;
        }
        if (readings.empty()) return std::nullopt;
        return readings.back();
    }

    PollLoop loop_;
    DescriptorWatcher* previous_watcher_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    RecordingWindows windows_;
    AppState state_;
    TempFolder services_;
    DdeInstance older_ = 0;
    DdeString older_service_ = 0, older_topic_ = 0;
    std::array<DdeString, 3> older_items_ = {};
    std::array<std::string, 3> texts_;
};

TEST_F(PublishedReaderTest, WhatIsPublishedReadsBackAsWhatWasMeasuredInEveryLocale) {
    const std::string now_folder = (services_.path() / "now").string();
    const std::string older_folder = (services_.path() / "older").string();
    {
        ScopedVariable folder("VT310_DDE_DIR", now_folder.c_str());
        ASSERT_EQ(on_loop([this] { return dde_start(state_, SERIAL); }), 1);
        ScopedVariable older("VT310_DDE_DIR", older_folder.c_str());
        start_older_service();
    }
    PublishedReader reader(now_folder, SERIAL), older(older_folder, SERIAL);
    ASSERT_TRUE(reader.search());
    ASSERT_TRUE(older.search());
    EXPECT_FALSE(reader.reads_texts());
    EXPECT_TRUE(older.reads_texts());
    ASSERT_TRUE(next(reader));  // the values the links sent at once
    ASSERT_TRUE(next(older));

    const struct {
        std::int32_t tenths;
        std::uint32_t status;
    } measured[] = {
        {-123, 0}, {0, 0}, {10132, 0}, {9999, STATUS_RTC_NOT_SET}, {NO_VALUE, STATUS_CALIBRATION_ERROR},
        {NO_VALUE, 0},  // a job took the cycle
        {10132, STATUS_OVER_RANGE},
    };
    for (const char* locale : {"pl_PL.UTF-8", "en_US.UTF-8", "C", "sv_SE.UTF-8", "ar_EG.UTF-8", "dz_BT.UTF-8"}) {
        ScopedLocale in(locale);
        for (const auto& m : measured) {
            SCOPED_TRACE(std::string(locale) + " " + std::to_string(m.tenths) + " status " + std::to_string(m.status));
            const bool good = m.tenths != NO_VALUE && (m.status & ~STATUS_RTC_NOT_SET) == 0;
            measure(m.tenths, m.status);
            const auto record = next(reader);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->record.serial, SERIAL);
            EXPECT_EQ(record->record.tenths, m.tenths);
            EXPECT_EQ(record->record.status, m.status);
            EXPECT_EQ(record->record.good, good);
            EXPECT_TRUE(record->record.taken);

            std::array<std::string, 3> texts;
            DdeClient client;
            ASSERT_EQ(client.connect(now_folder, DDE_SERVICE_NAME, dde_topic_name(SERIAL)), DdeClientResult::OK);
            for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(client.request(TEXT_ITEMS[i], CF_TEXT, texts[i]), DdeClientResult::OK);
            EXPECT_EQ(record->display, published_text(texts[1]));
            older_cycle(texts);
            const auto from_texts = next(older);
            ASSERT_TRUE(from_texts);
            EXPECT_EQ(from_texts->record.serial, SERIAL);
            EXPECT_EQ(from_texts->record.tenths, m.tenths) << published_text(texts[1]);
            EXPECT_EQ(from_texts->record.status, m.status);
            EXPECT_EQ(from_texts->record.good, good);
            EXPECT_EQ(from_texts->display, record->display);
            EXPECT_EQ(tenths_of_published_text(published_text(texts[0])), m.tenths) << published_text(texts[0]);
        }
    }
}

// An older program's status line may show a note for a while in place of the status: the
// reader keeps the status word it last read, so no note passes for a status.
TEST_F(PublishedReaderTest, ANoteOnAnOlderProgramsStatusLineKeepsTheStatusWord) {
    const std::string folder = (services_.path() / "older").string();
    {
        ScopedVariable dir("VT310_DDE_DIR", folder.c_str());
        start_older_service();
    }
    texts_ = {std::string("1013,2\0", 7), std::string("1013,2 hPa\0", 11),
              utf8_to_windows1250(status_text(STATUS_RTC_NOT_SET)) + '\0'};
    PublishedReader older(folder);
    ASSERT_TRUE(older.search());
    ASSERT_TRUE(next(older));
    older_cycle({texts_[0], texts_[1], utf8_to_windows1250(following_text(SERIAL, "/dev/ttyUSB0", "/dev/ttyUSB1")) + '\0'});
    const auto reading = next(older);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->record.status, STATUS_RTC_NOT_SET);
    EXPECT_TRUE(reading->record.good);
    EXPECT_EQ(reading->record.tenths, 10132);
}

// A reader that asks for the instrument by its number follows none other, and one that finds
// the service gone says so.
TEST_F(PublishedReaderTest, TheReaderFollowsItsInstrumentUntilTheServiceEnds) {
    const std::string folder = (services_.path() / "now").string();
    ScopedVariable dir("VT310_DDE_DIR", folder.c_str());
    ASSERT_EQ(on_loop([this] { return dde_start(state_, SERIAL); }), 1);
    PublishedReader other(folder, SERIAL + 1), reader(folder);
    EXPECT_FALSE(other.search());
    ASSERT_TRUE(reader.search());
    EXPECT_EQ(reader.serial(), SERIAL);
    EXPECT_TRUE(next(reader));
    on_loop([] { return dde_stop(); });
    std::vector<PublishedReading> readings;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reader.following() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{reader.descriptor(), POLLIN, 0};
        poll(&ready, 1, 100);
        reader.read(readings);
    }
    EXPECT_FALSE(reader.following());
}
}  // namespace
