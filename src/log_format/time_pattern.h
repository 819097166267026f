// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// A time as a line writes it: its fields, before they are checked.
struct WrittenTime {
    int year = 0; // 0: not written (syslog), the reader supplies it
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool zoned = false;    // a zone was written
    int offsetMinutes = 0; // east of UTC
    bool epoch = false;    // written as milliseconds since 1970, in epochMs
    std::int64_t epochMs = 0;
};

// Reads a time written as `pattern` says at the start of `text`; how many
// characters it took, or nothing. The pattern's letters:
//   Y  a year, 4 digits          M D  month, day, 2 digits
//   n e  month, day, 1 or 2 digits
//   h m s  hour, minute, second, 2 digits
//   f  an optional fraction: '.' or ',' (log4j) and digits (milliseconds
//      are its first three, the rest dropped)
//   z  an optional zone: Z, ±HH:MM, ±HHMM or ±HH     Z  a zone ±HHMM
//   b  a month's English abbreviation, any case (Dec)
//   T  'T' or a space between date and time
//   ' '  one or more spaces       _  any number of spaces
//   E  seconds (10 digits) or milliseconds (13) since 1970, an optional
//      fraction after the seconds
// Any other character stands for itself. The fields are not checked here.
std::optional<qsizetype> ReadTimePattern(QStringView text, std::u16string_view pattern,
                                         WrittenTime &time);

// Milliseconds since 1970 in UTC of a written time whose year is known;
// nothing for a date or time that does not exist (30 February, hour 25).
// Without a zone the wall time is taken as UTC.
std::optional<std::int64_t> MillisecondsOf(const WrittenTime &time);

// Milliseconds since 1970 of a JSON number of seconds or milliseconds,
// told by its size: from 10^10 on (seconds: the year 2286) milliseconds.
// `text` is the whole number; nothing if it is not one.
std::optional<std::int64_t> EpochOfNumber(QStringView text);

} // namespace tolvane
