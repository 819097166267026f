// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_format/log_level.h"

#include <QStringView>

#include <cstdint>

namespace tolvane {

namespace {

// One row of the lookup: a spelling and the level it maps to. Several spellings share a level.
struct LevelWord {
    const char16_t *word;
    LogLevel level;
};

// LevelOfWord scans this table in order. A match must be the whole word, and no two spellings are
// equal in any case, so the order does not change the result.
constexpr LevelWord LevelWords[] = {
    {u"FATAL", LogLevel::Fatal},  {u"CRITICAL", LogLevel::Fatal},  {u"CRIT", LogLevel::Fatal},
    {u"SEVERE", LogLevel::Fatal}, {u"ERROR", LogLevel::Error},     {u"ERR", LogLevel::Error},
    {u"WARN", LogLevel::Warning}, {u"WARNING", LogLevel::Warning}, {u"NOTICE", LogLevel::Notice},
    {u"INFO", LogLevel::Info},    {u"DEBUG", LogLevel::Debug},     {u"TRACE", LogLevel::Trace},
    {u"严重", LogLevel::Fatal},   {u"错误", LogLevel::Error},      {u"警告", LogLevel::Warning},
    {u"信息", LogLevel::Info},    {u"调试", LogLevel::Debug},
};

} // namespace

LogLevel LevelOfWord(QStringView word)
{
    // The longest entry, CRITICAL, has 8 characters, so a longer word is rejected before the scan.
    if (word.isEmpty() || word.size() > 8)
        return LogLevel::None;
    for (const LevelWord &entry : LevelWords) {
        if (word.compare(QStringView(entry.word), Qt::CaseInsensitive) == 0)
            return entry.level;
    }
    return LogLevel::None;
}

LogLevel LevelOfPriority(int priority)
{
    // The severity is the remainder after dividing by 8, and the facility is the quotient. For
    // example, 134 % 8 = 6 gives Info.
    switch (priority % 8) {
    case 0: // emergency
    case 1: // alert
    case 2: return LogLevel::Fatal;
    case 3: return LogLevel::Error;
    case 4: return LogLevel::Warning;
    case 5: return LogLevel::Notice;
    case 6: return LogLevel::Info;
    default: return LogLevel::Debug;
    }
}

LogLevel LevelOfNumber(std::int64_t number)
{
    // In-between values such as 35 give None, not the nearest level.
    switch (number) {
    case 10: return LogLevel::Trace;
    case 20: return LogLevel::Debug;
    case 30: return LogLevel::Info;
    case 40: return LogLevel::Warning;
    case 50: return LogLevel::Error;
    case 60: return LogLevel::Fatal;
    default: return LogLevel::None;
    }
}

} // namespace tolvane
