/*
 * Gives gtest readable printouts of minute rows and archived rows when an expectation on them
 * fails.
 */
#pragma once
// Rows as a failing expectation prints them.

#include <ostream>

#include "archive/minute_rows.h"

inline void PrintTo(const MinuteRow& row, std::ostream* out) {
    *out << "{minute " << row.minute << ", mean " << row.mean << ", min " << row.minimum << ", max " << row.maximum
         << ", count " << row.count << (row.source == RowSource::LIVE ? ", live}" : ", memory}");
}
inline void PrintTo(const ArchivedRow& row, std::ostream* out) {
    *out << "serial " << row.serial << " ";
    // The archived row's serial comes first, then its inner row.
    PrintTo(row.row, out);
}
