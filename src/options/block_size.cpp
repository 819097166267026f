// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/block_size.h"

#include "base/numbers.h"
#include "block_store/split_file.h"

#include <cstdint>
#include <optional>

namespace tolvane {

std::int32_t FileSizeKB = DefaultFileSizeKB;

namespace {

// The length of the number at text[from...], 0 when there is none.
qsizetype NumberLength(const QString &text, qsizetype from)
{
    qsizetype i = from;
    const auto digitAt = [&](qsizetype k) {
        return k < text.size() && text[k].isDigit() && text[k].unicode() < 128;
    };
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (digitAt(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (digitAt(i)) {
            ++i;
            ++digits;
        }
    }
    // A sign or a dot with no digit before or after it is no number: "+", "." and "-." all give
    // length 0.
    if (digits == 0)
        return 0;
    // The exponent is taken only when a digit follows it (after an optional sign): "12e" gives
    // length 2 and "1e+5" gives 4.
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        if (digitAt(j)) {
            while (digitAt(j))
                ++j;
            i = j;
        }
    }
    return i - from;
}

qsizetype SkipBlanks(const QString &text, qsizetype i)
{
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

} // namespace

// Example: " 12.5kb" skips one blank, finds "12.5" of length 4 and returns 12.5; "kb" returns 0.
double LeadingNumber(const QString &text)
{
    const qsizetype from = SkipBlanks(text, 0);
    const qsizetype length = NumberLength(text, from);
    if (length == 0)
        return 0;
    return text.mid(from, length).toDouble();
}

std::optional<double> ParseNumber(const QString &text)
{
    const qsizetype from = SkipBlanks(text, 0);
    const qsizetype length = NumberLength(text, from);
    // Unlike LeadingNumber, anything but blanks after the number rejects the whole text: " 300 "
    // gives 300, while "300K" gives nullopt.
    if (length == 0 || SkipBlanks(text, from + length) != text.size())
        return std::nullopt;
    return text.mid(from, length).toDouble();
}

std::int32_t BlockSizeFromStored(const QString &stored)
{
    // The store's answer for a missing key is not parsed at all and means the default.
    if (stored == MissingSetting)
        return DefaultFileSizeKB;
    const std::optional<double> number = ParseNumber(stored);
    if (!number)
        return DefaultFileSizeKB;
    // An empty result from RoundToInt32 also falls back to the default; "0.4" rounds to 0, below
    // 1, and gives 512.
    const std::optional<std::int32_t> size = RoundToInt32(*number);
    if (!size || *size < 1 || *size > MaxBlockSizeKB)
        return DefaultFileSizeKB;
    return *size;
}

} // namespace tolvane
