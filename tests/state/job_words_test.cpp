// The words that windows and jobs exchange, each one against the bits the other side reads:
// what is encoded decodes to itself, and lands where the layout puts it.
#include "state/job_words.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

TEST(JobWords, EachWordDecodesToWhatWasEncodedAndHasItsLayout) {
    using Word = std::variant<JobRequest, RecordingArgument, MemoryInfo, PageAnswer>;
    const struct {
        const char* what;
        Word typed;
        std::uint64_t word;  // for a page answer: its wParam, the lParam being the same number
    } cases[] = {
        {"no request", JobRequest{}, 0},
        {"a page: the job high, the page low", JobRequest{JOB_READ_MEMORY_PAGE, 127}, 0x2007F},
        {"the info after the pages", JobRequest{JOB_MEMORY_INFO, 1}, 0x30001},
        {"the widest argument", JobRequest{JOB_REFRESH_HISTORY, 0xFFFF}, 0x8FFFF},
        {"recording off every hour", RecordingArgument{60, recording_mode_word(RecordingMode::OFF)}, 0x003C},
        {"until full every hour", RecordingArgument{60, recording_mode_word(RecordingMode::BLOCKING)}, 0x403C},
        {"continuous once a day", RecordingArgument{1440, recording_mode_word(RecordingMode::CONTINUOUS)}, 0xC5A0},
        {"continuous but not on, as the instrument refuses it", RecordingArgument{30, 2}, 0x801E},
        {"the widest interval", RecordingArgument{0x3FFF, 0}, 0x3FFF},
        {"an empty memory", MemoryInfo{0, 0}, 0},
        {"100 records", MemoryInfo{100, 0}, 0x640000},
        {"a full memory, the oldest at 5", MemoryInfo{4096, 5}, 0x10000005},
        {"more than the memory holds, as it came", MemoryInfo{0xFFFF, 0xFFFF}, 0xFFFFFFFF},
        {"a page read", encode_page_answer(true), 0},
        {"a failed page", encode_page_answer(false), 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (const auto* request = std::get_if<JobRequest>(&c.typed)) {
            EXPECT_EQ(encode_job_request(*request), c.word);
            EXPECT_EQ(decode_job_request(static_cast<std::uint32_t>(c.word)), *request);
            EXPECT_EQ(request_code_for(request->job, request->argument), c.word);
        } else if (const auto* argument = std::get_if<RecordingArgument>(&c.typed)) {
            EXPECT_EQ(encode_recording_argument(*argument), c.word);
            EXPECT_EQ(decode_recording_argument(static_cast<std::uint16_t>(c.word)), *argument);
        } else if (const auto* info = std::get_if<MemoryInfo>(&c.typed)) {
            EXPECT_EQ(encode_memory_info(*info), static_cast<std::int64_t>(c.word));
            EXPECT_EQ(decode_memory_info(static_cast<std::int64_t>(c.word)), *info);
        } else {
            const auto& answer = std::get<PageAnswer>(c.typed);
            EXPECT_EQ(answer, (PageAnswer{c.word, static_cast<std::int64_t>(c.word)}));
            EXPECT_EQ(page_answer_ok(answer), c.word == 0);
        }
    }
}

TEST(JobWords, TheInstrumentsWritePositionSaysHowManyRecordsAndWhereTheOldestIs) {
    EXPECT_EQ(memory_info_from(100, false, 4096), (MemoryInfo{100, 0}));
    EXPECT_EQ(memory_info_from(5, true, 4096), (MemoryInfo{4096, 5}));
    // Full by recording until full reads the same as wrapped at 0.
    EXPECT_EQ(encode_memory_info(memory_info_from(4096, false, 4096)), encode_memory_info(memory_info_from(0, true, 4096)));
    // Either word of a page answer not 0 is a failure.
    EXPECT_FALSE(page_answer_ok({1, 0}));
    EXPECT_FALSE(page_answer_ok({0, 1}));
}

}  // namespace
