// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

// Where a format writes a line's time.
enum class TimePlace : std::uint8_t {
    LineStart,      // at the start, after an optional '[' (and <NN> where priorityFirst)
    Anywhere,       // anywhere in the line (the access log's [..])
    JsonField,      // the value of "ts", "time", "timestamp" or "@timestamp"
    LineStartOrKey, // at the start, or after ts= or time=
};

// Where a format writes a line's level.
enum class LevelPlace : std::uint8_t {
    None,
    AfterTime, // the first token after the time, brackets, colons and pipes stripped
    JsonField, // the value of "level", "severity" or "lvl"
    Priority,  // the syslog priority <NN> at the line's start
};

// One way logs write their lines' times and levels. A new format is a new
// row of LogFormats(), read by the same reader.
struct LogFormat {
    std::string_view name;
    // How the time is written, as ReadTimePattern reads it; a pattern
    // without a year takes the year the reader is given.
    std::u16string_view time;
    TimePlace timePlace;
    LevelPlace levelPlace;
};

// The formats, in the order they are preferred when two read as many lines.
const std::vector<LogFormat> &LogFormats();

} // namespace tolvane
