#pragma once
// The words in which the windows and the jobs talk: the request slot's code word, the
// recording argument it carries, and the answers' words (the memory information, a page's
// outcome). Each word is put together and taken apart here alone, so that the window that
// asks and the job that answers agree on every bit.

#include <cstdint>

#include "state/app_state.h"

// The jobs a window may ask of the communication thread.
constexpr std::uint32_t JOB_INITIALISE = 1;
constexpr std::uint32_t JOB_READ_MEMORY_PAGE = 2;
constexpr std::uint32_t JOB_MEMORY_INFO = 3;  // argument 0: the first info, 1: the one after the pages
constexpr std::uint32_t JOB_ERASE_MEMORY = 4;
constexpr std::uint32_t JOB_SHOW_RECORDING_PARAMETERS = 5;
constexpr std::uint32_t JOB_WRITE_RECORDING_PARAMETERS = 6;  // argument: a RecordingArgument
constexpr std::uint32_t JOB_SYNC_CLOCKS = 7;
constexpr std::uint32_t JOB_REFRESH_HISTORY = 8;
// Back-fill's start: both clocks at one moment and the recording parameters, whatever the
// clocks say (the offset between them is measured, not judged), into AppState::memory_survey.
constexpr std::uint32_t JOB_MEMORY_SURVEY = 9;

// The wParam of MSG_MEMORY_ERASED: the memory erased, the erase failed on the link, or no
// erase sent because the instrument on the line is not the one the erase was meant for (its
// lParam then the serial number the instrument on the line gave).
constexpr std::uint64_t ERASE_FAILED = 0;
constexpr std::uint64_t ERASE_DONE = 1;
constexpr std::uint64_t ERASE_REFUSED_OTHER_INSTRUMENT = 2;

// The request code word: the job in the high 16 bits, its argument in the low 16 bits; 0 is
// no request.
struct JobRequest {
    std::uint32_t job = 0;
    std::uint16_t argument = 0;
    bool operator==(const JobRequest&) const = default;
};
constexpr std::uint32_t encode_job_request(JobRequest request) { return request.job << 16 | request.argument; }
constexpr JobRequest decode_job_request(std::uint32_t code) {
    return {code >> 16, static_cast<std::uint16_t>(code & 0xFFFF)};
}
constexpr std::uint32_t request_code_for(std::uint32_t job, std::uint16_t argument = 0) {
    return encode_job_request({job, argument});
}

// How the recording parameters window asks the instrument to record.
enum class RecordingMode { OFF, BLOCKING, CONTINUOUS };

// The argument of JOB_WRITE_RECORDING_PARAMETERS: the interval in minutes in bits 0-13 and
// the instrument's mode word in bits 14-15 (bit 0 recording on, bit 1 continuous), which the
// job hands to the instrument as it is: a word the window never places (continuous but not
// on) still reaches the instrument, which refuses it.
struct RecordingArgument {
    std::uint16_t interval = 0;
    std::uint16_t mode = 0;
    bool operator==(const RecordingArgument&) const = default;
};
constexpr std::uint16_t recording_mode_word(RecordingMode mode) {
    return mode == RecordingMode::OFF ? 0 : mode == RecordingMode::BLOCKING ? 1 : 3;
}
constexpr std::uint16_t encode_recording_argument(RecordingArgument argument) {
    return static_cast<std::uint16_t>((argument.interval & 0x3FFF) | (argument.mode & 0x3) << 14);
}
constexpr RecordingArgument decode_recording_argument(std::uint16_t argument) {
    return {static_cast<std::uint16_t>(argument & 0x3FFF), static_cast<std::uint16_t>(argument >> 14)};
}

// The lParam of a memory information answer: the number of records in the high word, the
// position of the oldest in the low word. Decoded as it came: the readout keeps it within
// the memory.
struct MemoryInfo {
    std::int32_t record_count = 0;
    std::int32_t oldest_position = 0;
    bool operator==(const MemoryInfo&) const = default;
};
constexpr std::int64_t encode_memory_info(MemoryInfo info) {
    return std::int64_t{info.record_count} * 65536 + info.oldest_position;
}
constexpr MemoryInfo decode_memory_info(std::int64_t info) {
    return {static_cast<std::int32_t>((info >> 16) & 0xFFFF), static_cast<std::int32_t>(info & 0xFFFF)};
}
// What the instrument's write position and wrap flag say: a memory that has wrapped is full,
// its oldest record where the next one goes; one that has not holds the records before the
// write position, the oldest at 0.
constexpr MemoryInfo memory_info_from(std::uint16_t write_position, bool wrapped, std::int32_t memory_records) {
    return wrapped ? MemoryInfo{memory_records, write_position} : MemoryInfo{write_position, 0};
}

// The wParam and lParam of a page answer: both 0 when the page is in AppState::memory_page,
// both NO_VALUE when it failed. Either word not 0 reads as a failed page.
struct PageAnswer {
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    bool operator==(const PageAnswer&) const = default;
};
constexpr PageAnswer encode_page_answer(bool ok) {
    return ok ? PageAnswer{0, 0} : PageAnswer{static_cast<std::uint32_t>(NO_VALUE), NO_VALUE};
}
constexpr bool page_answer_ok(PageAnswer answer) { return answer.wparam == 0 && answer.lparam == 0; }
