// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_format/time_pattern.h"

#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

namespace {

bool IsDigit(QChar c)
{
    // Only ASCII digits are accepted, because the digit value is taken by subtracting u'0'.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Reads `min` to `max` digits at `pos`, moving it on; -1 when too few.
std::int64_t ReadDigits(QStringView text, qsizetype &pos, int min, int max)
{
    std::int64_t value = 0;
    int count = 0;
    // Stops at max digits even when more follow. For example, with min 2 and max 2, "123" gives 12
    // and leaves pos on "3".
    while (count < max && pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++count;
    }
    // pos has already moved past any digits read. Callers give up the whole pattern on -1.
    if (count < min)
        return -1;
    return value;
}

// Reads a fraction's digits at `pos`: its first three as milliseconds.
int ReadFraction(QStringView text, qsizetype &pos)
{
    int millis = 0;
    int count = 0;
    // Every digit is consumed, but only the first three count: "123456" gives 123.
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++count) {
        if (count < 3)
            millis = millis * 10 + (text[pos].unicode() - u'0');
    }
    // Scales short fractions up: "5" gives 500 and "25" gives 250.
    for (; count < 3; ++count)
        millis *= 10;
    return millis;
}

int MonthOfAbbreviation(QStringView text, qsizetype pos)
{
    static constexpr std::u16string_view Months[] = {u"Jan", u"Feb", u"Mar", u"Apr",
                                                     u"May", u"Jun", u"Jul", u"Aug",
                                                     u"Sep", u"Oct", u"Nov", u"Dec"};
    // Needs three characters. Returns 1 to 12 for a match and 0 otherwise.
    if (pos + 3 > text.size())
        return 0;
    const QStringView word = text.mid(pos, 3);
    for (int i = 0; i < 12; ++i) {
        if (word.compare(QStringView(Months[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

// A zone: Z, ±HH:MM, ±HHMM or ±HH (`strict`: only ±HHMM).
bool ReadZone(QStringView text, qsizetype &pos, bool strict, WrittenTime &time)
{
    if (pos >= text.size())
        return false;
    const char16_t sign = text[pos].unicode();
    // Z is accepted only in the non-strict form, and it gives a zero offset.
    if (!strict && (sign == u'Z' || sign == u'z')) {
        ++pos;
        time.zoned = true;
        time.offsetMinutes = 0;
        return true;
    }
    if (sign != u'+' && sign != u'-')
        return false;
    qsizetype at = pos + 1;
    const std::int64_t hours = ReadDigits(text, at, 2, 2);
    if (hours < 0)
        return false;
    std::int64_t minutes = 0;
    // Handles the non-strict ±HH:MM form. With strict set, a colon is not a digit, so it falls
    // through to the failure below.
    if (at < text.size() && text[at] == u':' && !strict) {
        ++at;
        minutes = ReadDigits(text, at, 2, 2);
        if (minutes < 0)
            return false;
    } else if (at < text.size() && IsDigit(text[at])) {
        minutes = ReadDigits(text, at, 2, 2);
        if (minutes < 0)
            return false;
    } else if (strict) {
        return false;
    }
    if (hours > 23 || minutes > 59)
        return false;
    time.zoned = true;
    // Offsets east of UTC are positive: "+0530" gives 330 and "-08" gives -480.
    time.offsetMinutes = static_cast<int>(hours * 60 + minutes) * (sign == u'-' ? -1 : 1);
    // pos moves only on success.
    pos = at;
    return true;
}

bool ReadEpoch(QStringView text, qsizetype &pos, WrittenTime &time)
{
    const qsizetype start = pos;
    // Reads up to 13 digits, then requires exactly 10 or 13 with no digit after them, so runs of
    // 11, 12 or 14 or more digits fail.
    const std::int64_t value = ReadDigits(text, pos, 10, 13);
    const qsizetype digits = pos - start;
    if (value < 0 || (digits != 10 && digits != 13) || (pos < text.size() && IsDigit(text[pos])))
        return false;
    // Ten digits are seconds and are scaled to milliseconds; 13 digits are already milliseconds.
    std::int64_t millis = digits == 10 ? value * 1000 : value;
    if (pos + 1 < text.size() && text[pos] == u'.' && IsDigit(text[pos + 1])) {
        ++pos;
        const int fraction = ReadFraction(text, pos);
        // A fraction after 13 digits is consumed but not added.
        if (digits == 10)
            millis += fraction;
    }
    // An epoch time is in UTC, so it is marked zoned. MillisecondsOf then returns epochMs
    // directly.
    time.epoch = true;
    time.zoned = true;
    time.epochMs = millis;
    return true;
}

bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month)
{
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12. MillisecondsOf checks this before calling.
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // Years are counted from March, so February and its leap day end the year, and January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Day of the March-based year. Month 1 maps to 10, giving (153*10+2)/5 = 306 days after March
    // 1.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Subtracting 719468 moves the count to the epoch: for day 1 of month 1 of 1970, the sum
    // before the subtraction is exactly 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<qsizetype> ReadTimePattern(QStringView text, std::u16string_view pattern,
                                         WrittenTime &time)
{
    qsizetype pos = 0;
    // Each pattern letter consumes its part of the text in order. Fields the pattern does not name
    // keep the values time already had.
    for (const char16_t letter : pattern) {
        std::int64_t value = 0;
        switch (letter) {
        case u'Y':
            value = ReadDigits(text, pos, 4, 4);
            // ReadDigits' -1 is stored in the field too, but value < 0 ends the read below before
            // anything uses it.
            time.year = static_cast<int>(value);
            break;
        case u'M':
        case u'n':
            value = ReadDigits(text, pos, letter == u'M' ? 2 : 1, 2);
            time.month = static_cast<int>(value);
            break;
        case u'D':
        case u'e':
            value = ReadDigits(text, pos, letter == u'D' ? 2 : 1, 2);
            time.day = static_cast<int>(value);
            break;
        case u'h':
            value = ReadDigits(text, pos, 2, 2);
            time.hour = static_cast<int>(value);
            break;
        case u'm':
            value = ReadDigits(text, pos, 2, 2);
            time.minute = static_cast<int>(value);
            break;
        case u's':
            value = ReadDigits(text, pos, 2, 2);
            time.second = static_cast<int>(value);
            break;
        case u'f':
            // Only a separator followed by a digit starts a fraction, so in "10:20:30." the dot is
            // left unread.
            if (pos + 1 < text.size() && (text[pos] == u'.' || text[pos] == u',') &&
                IsDigit(text[pos + 1])) {
                ++pos;
                time.millisecond = ReadFraction(text, pos);
            }
            break;
        // The result is ignored because the zone is optional, and a failed read leaves pos where
        // it was.
        case u'z': ReadZone(text, pos, false, time); break;
        case u'Z': value = ReadZone(text, pos, true, time) ? 0 : -1; break;
        case u'b':
            time.month = MonthOfAbbreviation(text, pos);
            value = time.month == 0 ? -1 : 0;
            // Moves on three characters even when no month matched; value -1 ends the read anyway.
            pos += 3;
            break;
        case u'T':
            value =
                pos < text.size() && (text[pos] == u'T' || text[pos] == u't' || text[pos] == u' ')
                    ? 0
                    : -1;
            // Steps over one character either way; a mismatch ends the read.
            ++pos;
            break;
        case u' ':
        case u'_': {
            const qsizetype start = pos;
            while (pos < text.size() && text[pos] == u' ')
                ++pos;
            // ' ' needs at least one space, while '_' also accepts none.
            value = letter == u' ' && pos == start ? -1 : 0;
            break;
        }
        case u'E': value = ReadEpoch(text, pos, time) ? 0 : -1; break;
        default:
            // Any other pattern character must match exactly, case-sensitive.
            value = pos < text.size() && text[pos].unicode() == letter ? 0 : -1;
            ++pos;
            break;
        }
        if (value < 0)
            return std::nullopt;
    }
    // The number of characters taken; any text after it is left to the caller.
    return pos;
}

std::optional<std::int64_t> MillisecondsOf(const WrittenTime &time)
{
    if (time.epoch)
        return time.epochMs;
    // Ranges are checked here, not while reading, so 30 February or hour 24 gives nothing. month
    // is tested before DaysInMonth indexes its table.
    if (time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 ||
        time.second > 59)
        return std::nullopt;
    const std::int64_t days = DaysFromCivil(time.year, time.month, time.day);
    const std::int64_t seconds =
        ((days * 24 + time.hour) * 60 + time.minute - time.offsetMinutes) * 60 + time.second;
    return seconds * 1000 + time.millisecond;
}

std::optional<std::int64_t> EpochOfNumber(QStringView text)
{
    qsizetype pos = 0;
    // Reads up to 15 digits. Any digits left unread fail the whole-text check below.
    const std::int64_t whole = ReadDigits(text, pos, 1, 15);
    if (whole < 0)
        return std::nullopt;
    int fraction = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        // A dot must be followed by a digit.
        if (pos >= text.size() || !IsDigit(text[pos]))
            return std::nullopt;
        fraction = ReadFraction(text, pos);
    }
    if (pos != text.size())
        return std::nullopt;
    // From 10^10 on, the number is already milliseconds and any fraction is dropped. Below that,
    // it is seconds plus fraction: "1700000000.5" gives 1700000000500.
    if (whole >= std::int64_t{10'000'000'000})
        return whole;
    return whole * 1000 + fraction;
}

} // namespace tolvane
