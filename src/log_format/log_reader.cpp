// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_format/log_reader.h"

#include "log_format/log_formats.h"
#include "log_format/log_level.h"
#include "log_format/time_pattern.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

bool IsSpace(QChar c)
{
    // Only space and tab separate tokens. Any other whitespace stays part of a token.
    return c == u' ' || c == u'\t';
}

bool IsDigit(QChar c)
{
    // Only ASCII digits are accepted, because callers turn them into values by subtracting u'0'.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

qsizetype SkipSpaces(QStringView text, qsizetype pos)
{
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    return pos;
}

// The token at `pos`: up to the next space.
QStringView TokenAt(QStringView text, qsizetype pos)
{
    // Stops at the first space or at the end, so a pos at or past the end gives an empty token.
    qsizetype end = pos;
    while (end < text.size() && !IsSpace(text[end]))
        ++end;
    return text.mid(pos, end - pos);
}

bool IsOneOf(QChar c, std::u16string_view set)
{
    // The set may hold non-ASCII brackets and the full-width colon. They are matched by UTF-16
    // code unit.
    return set.find(c.unicode()) != std::u16string_view::npos;
}

bool StartsWithKey(QStringView token, std::u16string_view key)
{
    return token.startsWith(QStringView(key), Qt::CaseInsensitive);
}

// The level of the first token from `pos` on: [ERROR], ERROR:, |ERROR|, and
// logfmt's level=error; a lone separator (- or |) before it is passed over.
LogLevel LevelAfter(QStringView line, qsizetype pos)
{
    pos = SkipSpaces(line, pos);
    QStringView token = TokenAt(line, pos);
    // A token made only of -, | and : is treated as a separator and skipped. For example, "-
    // [ERROR] x" moves on to "[ERROR]".
    if (!token.isEmpty() &&
        std::all_of(token.begin(), token.end(), [](QChar c) { return IsOneOf(c, u"-|:"); }))
        token = TokenAt(line, SkipSpaces(line, pos + token.size()));
    // Strips every leading opening bracket, so "[[WARN]]" becomes "WARN]]".
    while (!token.isEmpty() && IsOneOf(token.front(), u"[(<|【"))
        token = token.mid(1);
    // The word ends at its closing bracket or colon: ERROR:, [ERROR], 严重：崩溃.
    qsizetype end = 0;
    while (end < token.size() && !IsOneOf(token[end], u"])>:|,：】"))
        ++end;
    // Cutting at the first closer turns "[ERROR]" into "ERROR" and "level=error," into
    // "level=error".
    token.truncate(end);
    // Keys match in any case, and the text after the key goes to LevelOfWord, so "LVL=Warn" gives
    // Warning.
    for (const std::u16string_view key : {u"level=", u"lvl=", u"severity="}) {
        if (StartsWithKey(token, key))
            return LevelOfWord(token.mid(static_cast<qsizetype>(key.size())));
    }
    return LevelOfWord(token);
}

// A syslog priority <NN> at `pos`, moving `pos` past it; -1 where none.
int ReadPriority(QStringView line, qsizetype &pos)
{
    if (pos >= line.size() || line[pos] != u'<')
        return -1;
    qsizetype at = pos + 1;
    int value = 0;
    // At most three digits are taken, because at - pos reaches 4 after the third. The value is
    // built as the digits are read.
    while (at < line.size() && IsDigit(line[at]) && at - pos <= 3) {
        value = value * 10 + (line[at].unicode() - u'0');
        ++at;
    }
    // Needs at least one digit, a '>' right after the digits, and a value no greater than 191,
    // which is facility 23 times 8 plus severity 7.
    if (at == pos + 1 || at >= line.size() || line[at] != u'>' || value > 191)
        return -1;
    // pos moves only on success, so after a failed read the caller is still at the '<'.
    pos = at + 1;
    return value;
}

// The walk through a JSON line's top-level object: its keys and values, the
// values' texts as written, strings without their quotes.
class JsonFields {
public:
    explicit JsonFields(QStringView line) : m_line(line)
    {
        m_pos = SkipSpaces(line, 0);
        // The walk starts just past the opening brace. If the first non-space character is not
        // '{', every call to Next returns false.
        m_good = m_pos < line.size() && line[m_pos] == u'{';
        ++m_pos;
    }

    // The next field, or false at the end (or where the line is no object).
    bool Next(QStringView &key, QStringView &value, bool &isString)
    {
        if (!m_good)
            return false;
        m_pos = SkipSpaces(m_line, m_pos);
        if (m_pos < m_line.size() && m_line[m_pos] == u'}') {
            // Closed is set only here, so a line that stops partway through the object never
            // counts as closed.
            m_closed = true;
            return m_good = false;
        }
        // A comma before a key is skipped when one is there; the first field has none.
        if (m_pos < m_line.size() && m_line[m_pos] == u',')
            m_pos = SkipSpaces(m_line, m_pos + 1);
        if (m_pos >= m_line.size() || m_line[m_pos] != u'"' || !ReadString(key))
            return m_good = false;
        m_pos = SkipSpaces(m_line, m_pos);
        if (m_pos >= m_line.size() || m_line[m_pos] != u':')
            return m_good = false;
        m_pos = SkipSpaces(m_line, m_pos + 1);
        // A string value comes back without its quotes, with any escapes left as written. Any
        // other value runs to the next top-level comma or brace.
        isString = m_pos < m_line.size() && m_line[m_pos] == u'"';
        if (isString)
            return m_good = ReadString(value);
        const qsizetype start = m_pos;
        if (!SkipValue())
            return m_good = false;
        // Spaces before the comma or brace are trimmed, so "42 ," gives "42".
        value = m_line.mid(start, m_pos - start).trimmed();
        return true;
    }

    // Whether the walk came to the object's closing brace.
    bool Closed() const { return m_closed; }

private:
    // A string at m_pos (its opening quote); its text between the quotes.
    bool ReadString(QStringView &text)
    {
        const qsizetype start = ++m_pos;
        while (m_pos < m_line.size()) {
            const QChar c = m_line[m_pos];
            if (c == u'\\') {
                // A backslash skips the character after it, so an escaped quote does not end the
                // string.
                m_pos += 2;
            } else if (c == u'"') {
                text = m_line.mid(start, m_pos - start);
                ++m_pos;
                return true;
            } else {
                ++m_pos;
            }
        }
        // Reaching the end without a closing quote fails the field and ends the walk.
        return false;
    }

    // A number, literal, object or array at m_pos, up to the ',' or '}'
    // that ends it.
    bool SkipValue()
    {
        // depth counts nested objects and arrays so that their commas and braces are stepped over.
        // Strings are skipped whole, so brackets inside them are not counted.
        int depth = 0;
        while (m_pos < m_line.size()) {
            const QChar c = m_line[m_pos];
            if (c == u'"') {
                QStringView ignored;
                if (!ReadString(ignored))
                    return false;
                continue;
            }
            if (c == u'{' || c == u'[') {
                ++depth;
            } else if (c == u'}' || c == u']') {
                // A closer at depth 0 belongs to the enclosing object. m_pos stays on it, as it
                // does on a comma, so that Next reads it.
                if (depth == 0)
                    return true;
                --depth;
            } else if (c == u',' && depth == 0) {
                return true;
            }
            ++m_pos;
        }
        return false;
    }

    QStringView m_line;
    qsizetype m_pos = 0;
    // Cleared at the first malformed step. From then on, Next returns false without moving.
    bool m_good = false;
    bool m_closed = false;
};

bool IsKeyOf(QStringView key, std::initializer_list<std::u16string_view> keys)
{
    // Compares exactly, case-sensitive, against each key.
    return std::any_of(keys.begin(), keys.end(),
                       [key](std::u16string_view k) { return key == QStringView(k); });
}

} // namespace

int YearTurns::YearOf(int month)
{
    // A drop of more than six months counts as a new year. Last month 12 then 1 adds one (1 < 6);
    // last month 8 then 3 does not (3 < 2 is false).
    if (m_lastMonth != 0 && month < m_lastMonth - 6)
        ++m_year;
    // The month is stored even when it went back, so the next line is compared with this one.
    m_lastMonth = month;
    return m_year;
}

LogLineReader::LogLineReader(const LogFormat &format, int year) : m_format(&format), m_years(year)
{
}

std::optional<LogTime> LogLineReader::TimeOf(QStringView text, qsizetype &length)
{
    WrittenTime written;
    const std::optional<qsizetype> read = ReadTimePattern(text, m_format->time, written);
    if (!read)
        return std::nullopt;
    // YearTurns is consulted for every line that writes no year, so lines must be read in file
    // order. Epoch times carry their own year.
    if (written.year == 0 && !written.epoch)
        written.year = m_years.YearOf(written.month);
    const std::optional<std::int64_t> ms = MillisecondsOf(written);
    if (!ms)
        return std::nullopt;
    // length is set only when the whole time is valid, so callers can rely on it as the number of
    // characters consumed.
    length = *read;
    return LogTime{*ms, written.zoned};
}

LogLine LogLineReader::ReadAtStart(QStringView line, qsizetype pos, bool allowBracket)
{
    LogLine result;
    int priority = -1;
    // A syslog <NN> comes before everything else, so it is read before the optional bracket.
    if (m_format->levelPlace == LevelPlace::Priority)
        priority = ReadPriority(line, pos);
    // Lets "[10:20:30] text" be read by stepping over the bracket. ReadAfterKey passes false
    // because its value starts right after the '='.
    const bool bracket = allowBracket && pos < line.size() && line[pos] == u'[';
    if (bracket)
        ++pos;
    qsizetype length = 0;
    result.time = TimeOf(line.mid(pos), length);
    // A line without a time gets no level either, even if a priority was read.
    if (!result.time)
        return result;
    pos += length;
    // The closing bracket is stepped over only when an opening one was, so the level search starts
    // after it.
    if (bracket && pos < line.size() && line[pos] == u']')
        ++pos;
    // The priority's severity is used only when the format does not place the level after the
    // time.
    if (m_format->levelPlace == LevelPlace::AfterTime)
        result.level = LevelAfter(line, pos);
    else if (priority >= 0)
        result.level = LevelOfPriority(priority);
    return result;
}

LogLine LogLineReader::ReadAnywhere(QStringView line)
{
    const QChar first = m_format->time.empty() ? QChar() : QChar(m_format->time.front());
    // Each candidate start is a place where the pattern's first character appears. The first
    // position that reads a whole valid time wins.
    for (qsizetype pos = line.indexOf(first); pos >= 0; pos = line.indexOf(first, pos + 1)) {
        qsizetype length = 0;
        if (std::optional<LogTime> time = TimeOf(line.mid(pos), length)) {
            LogLine result;
            result.time = time;
            if (m_format->levelPlace == LevelPlace::AfterTime)
                result.level = LevelAfter(line, pos + length);
            return result;
        }
    }
    return {};
}

LogLine LogLineReader::ReadJson(QStringView line)
{
    LogLine result;
    JsonFields fields(line);
    QStringView key;
    QStringView value;
    bool isString = false;
    while (fields.Next(key, value, isString)) {
        // Only the first time key that yields a time is used. A key that fails leaves result.time
        // empty, so a later key can still be tried.
        if (!result.time && IsKeyOf(key, {u"ts", u"time", u"timestamp", u"@timestamp"})) {
            qsizetype length = 0;
            if (isString)
                result.time = TimeOf(value, length);
            // A string must match the pattern to its very end. Otherwise, and for numbers, the
            // value is tried as epoch seconds or milliseconds: "1700000000" gives 1700000000000.
            if (!result.time || length != value.size()) {
                result.time.reset();
                if (const std::optional<std::int64_t> ms = EpochOfNumber(value))
                    result.time = LogTime{*ms, true};
            }
        } else if (result.level == LogLevel::None &&
                   IsKeyOf(key, {u"level", u"severity", u"lvl"})) {
            if (isString) {
                result.level = LevelOfWord(value);
            } else {
                bool ok = false;
                const qlonglong number = value.toLongLong(&ok);
                // A number that is not an integer, such as 30.5, gives None.
                result.level = ok ? LevelOfNumber(number) : LogLevel::None;
            }
        }
    }
    // A line with no usable time, or whose object never closed, counts as having no time. It
    // becomes a continuation line, and its level is dropped too.
    if (!result.time || !fields.Closed())
        return {};
    return result;
}

LogLine LogLineReader::ReadAfterKey(QStringView line)
{
    // Tries each '=' in turn. Only "ts=" or "time=" at the line start or after a space qualify, so
    // "xts=" and "uptime=" are passed over.
    for (qsizetype pos = line.indexOf(u'='); pos >= 0; pos = line.indexOf(u'=', pos + 1)) {
        for (const std::u16string_view key : {u"ts", u"time"}) {
            const auto size = static_cast<qsizetype>(key.size());
            const qsizetype start = pos - size;
            if (start < 0 || line.mid(start, size) != QStringView(key) ||
                (start > 0 && !IsSpace(line[start - 1])))
                continue;
            // The time must start right after the '='. The first key whose value reads as a time
            // wins.
            LogLine result = ReadAtStart(line, pos + 1, false);
            if (result.time)
                return result;
        }
    }
    return {};
}

LogLine LogLineReader::Read(QStringView line)
{
    qsizetype start = 0;
    // A leading byte order mark is skipped for the readers anchored at the start and for ReadJson.
    // The other two readers search within the line.
    if (!line.isEmpty() && line.front() == QChar(0xFEFF))
        start = 1;
    switch (m_format->timePlace) {
    case TimePlace::LineStart: return ReadAtStart(line, start, true);
    case TimePlace::Anywhere: return ReadAnywhere(line);
    case TimePlace::JsonField: return ReadJson(line.mid(start));
    case TimePlace::LineStartOrKey: {
        LogLine result = ReadAtStart(line, start, true);
        // A line that does not begin with a time falls back to a ts= or time= key.
        return result.time ? result : ReadAfterKey(line);
    }
    }
    // Reached only for a TimePlace value outside the listed cases.
    return {};
}

const LogFormat *DetectLogFormat(const QStringList &firstLines, int year, qsizetype maxLines)
{
    const qsizetype count = std::min(firstLines.size(), maxLines);
    const LogFormat *best = nullptr;
    qsizetype bestCount = 0;
    for (const LogFormat &format : LogFormats()) {
        // Each format gets a fresh reader, so year turns counted for one format do not affect the
        // next.
        LogLineReader reader(format, year);
        qsizetype read = 0;
        for (qsizetype i = 0; i < count; ++i)
            read += reader.Read(firstLines[i]).time ? 1 : 0;
        // The comparison is strictly greater, so a later format must read more lines to replace an
        // earlier one. A format that reads no lines is never chosen.
        if (read > bestCount) {
            best = &format;
            bestCount = read;
        }
    }
    return best;
}

std::vector<CarriedLine> ReadLogLines(const LogFormat &format, const QStringList &lines, int year)
{
    LogLineReader reader(format, year);
    std::vector<CarriedLine> result;
    // One entry per input line, so result indexes match line indexes.
    result.reserve(static_cast<std::size_t>(lines.size()));
    CarriedLine last;
    for (const QString &line : lines) {
        const LogLine read = reader.Read(line);
        if (read.time) {
            // last keeps the most recent timed line. Before the first one, it has no time and its
            // level is None.
            last = CarriedLine{read.time, read.level, true};
            result.push_back(last);
        } else {
            // A continuation line copies the last timed line's time and level, with own set to
            // false.
            result.push_back(CarriedLine{last.time, last.level, false});
        }
    }
    return result;
}

} // namespace tolvane
