/*
 * Writes rows as CSV text by hand, without locale-aware formatting. Each time is shown in the
 * local zone with that moment's offset, and pressures are written as tenths with a point. Each
 * line ends in CR LF, and comment lines may come before the header.
 */
#include "barograph/barograph_csv.h"

#include <cstdio>
#include <cstdlib>

#include "platform/civil_time.h"

namespace {
// Tenths as "1013.2" or "-0.5", by integers alone.
void append_tenths(std::string& out, std::int32_t tenths) {
    const std::int64_t value = tenths;
    // The magnitude is taken in 64 bits, so even the lowest int32 value has a positive magnitude.
    // For example, -5 gives "-0.5" and 10132 gives "1013.2".
    const std::int64_t magnitude = std::llabs(value);
    if (value < 0) out += '-';
    out += std::to_string(magnitude / 10);
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
}
}  // namespace

std::string iso_local_minute(std::int64_t minute) {
    const std::int32_t offset_s = zone_offset_at(minute * 60);
    const SystemTime local = civil_fields(minute * 60 + offset_s);
    // The offset is turned from seconds into minutes, and then into hours and minutes of its
    // magnitude. For example, -12600 s gives -210, which prints as "-03:30", and 3600 gives
    // "+01:00".
    const long offset = offset_s / 60;
    const long shown = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.year, local.month, local.day,
                  local.hour, local.minute, local.second, offset < 0 ? '-' : '+', shown / 60, shown % 60);
    return text;
}

std::string barograph_csv(const std::vector<MinuteRow>& rows) {
    std::string out = BAROGRAPH_CSV_HEADER;
    out += "\r\n";
    // About 56 bytes are reserved for each row, so the string seldom has to grow while the rows
    // are appended.
    out.reserve(rows.size() * 56 + out.size());
    for (const MinuteRow& row : rows) {
        out += iso_local_minute(row.minute);
        out += ',';
        append_tenths(out, row.mean);
        out += ',';
        append_tenths(out, row.minimum);
        out += ',';
        append_tenths(out, row.maximum);
        out += ',';
        out += std::to_string(row.count);
        out += row.source == RowSource::MEMORY ? ",memory\r\n" : ",live\r\n";
    }
    return out;
}

std::string barograph_csv(const std::vector<MinuteRow>& rows, const std::vector<std::string>& comments) {
    std::string out;
    // Each comment line comes before the header, so the CSV's first non-comment line is always the
    // header.
    for (const std::string& line : comments) out += "# " + line + "\r\n";
    return out + barograph_csv(rows);
}
