// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "log_format/log_formats.h"
#include "log_format/log_level.h"

#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

// A line's time: milliseconds since 1970. Where the line writes a zone the
// time is in UTC (zoned); else it is the wall time as written, taken as UTC.
struct LogTime {
    std::int64_t ms = 0;
    bool zoned = false;
    friend bool operator==(const LogTime &a, const LogTime &b)
    {
        return a.ms == b.ms && a.zoned == b.zoned;
    }
};

// What a line writes of its time and level. No time: the line belongs to the
// one before (a stack trace, a continuation), whose time the caller carries.
struct LogLine {
    std::optional<LogTime> time;
    LogLevel level = LogLevel::None;
};

// The year of lines that write none (syslog's Dec 14 22:40:05): the year it
// is given for the first, one more at every turn of the year met while lines
// are read in order (a month more than half a year before the last one's:
// December, then January; a line a month back is taken as out of order).
class YearTurns {
public:
    explicit YearTurns(int year) : m_year(year) {}
    int YearOf(int month);

private:
    int m_year;
    int m_lastMonth = 0;
};

// Reads the lines of a file written in `format`, in order (a syslog's year
// turns are counted from line to line). Nothing is allocated per line.
class LogLineReader {
public:
    // `year`: the year of the first line where the format writes none,
    // taken from the file's time by the caller.
    LogLineReader(const LogFormat &format, int year);

    LogLine Read(QStringView line);

private:
    LogLine ReadAtStart(QStringView line, qsizetype pos, bool allowBracket);
    LogLine ReadAnywhere(QStringView line);
    LogLine ReadJson(QStringView line);
    LogLine ReadAfterKey(QStringView line);
    std::optional<LogTime> TimeOf(QStringView text, qsizetype &length);

    const LogFormat *m_format;
    YearTurns m_years;
};

// The format that reads a time on most of a file's first lines (up to
// `maxLines` of them; the earlier row of LogFormats() on a tie), or null
// when none reads any.
const LogFormat *DetectLogFormat(const QStringList &firstLines, int year, qsizetype maxLines = 200);

// A line as a timeline sees it: a line without a time of its own carries the
// time and level of the line before (own false); lines before the first time
// have none.
struct CarriedLine {
    std::optional<LogTime> time;
    LogLevel level = LogLevel::None;
    bool own = false;
};
std::vector<CarriedLine> ReadLogLines(const LogFormat &format, const QStringList &lines, int year);

} // namespace tolvane
