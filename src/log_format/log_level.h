// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <cstdint>

namespace tolvane {

// A line's level, from the least to the most severe; None where the line
// writes none.
enum class LogLevel : std::uint8_t { None, Trace, Debug, Info, Notice, Warning, Error, Fatal };

// The level a word names, the whole word, any case: FATAL, CRITICAL, CRIT,
// SEVERE, ERROR, ERR, WARN, WARNING, NOTICE, INFO, DEBUG, TRACE, and
// 严重, 错误, 警告, 信息, 调试. "ERRORS" names none.
LogLevel LevelOfWord(QStringView word);

// The level of a syslog priority (<NN>): its severity, NN % 8.
LogLevel LevelOfPriority(int priority);

// The level of a number in a JSON "level" field, as bunyan and pino write
// it (10 trace … 60 fatal); None for any other number.
LogLevel LevelOfNumber(std::int64_t number);

} // namespace tolvane
