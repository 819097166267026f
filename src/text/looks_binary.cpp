// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/looks_binary.h"

#include "text/line_ends.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>

namespace tolvane {

namespace {

// A control character that text has little use for.
bool IsBinaryControl(std::uint32_t c)
{
    // Only C0 controls and DEL count. For UTF-16 units, anything from 0x80 up, C1 controls among
    // them, counts as text.
    switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x1B: // ESC, of the colours and cursor moves in logs
        return false;
    default: return c < 0x20 || c == 0x7F;
    }
}

} // namespace

bool LooksBinary(QByteArrayView head, LineUnit unit)
{
    head = head.first(std::min(head.size(), BinarySampleSize));
    qsizetype characters = 0;
    qsizetype controls = 0;
    if (unit == LineUnit::Byte) {
        for (const char byte : head) {
            const auto c = static_cast<unsigned char>(byte);
            if (c == 0)
                return true;
            controls += IsBinaryControl(c) ? 1 : 0;
        }
        characters = head.size();
    } else {
        const bool little = unit == LineUnit::Utf16LE;
        // A last odd byte is no whole unit and is not looked at.
        characters = head.size() / 2;
        for (qsizetype i = 0; i < characters; ++i) {
            const auto first = static_cast<unsigned char>(head[2 * i]);
            const auto second = static_cast<unsigned char>(head[2 * i + 1]);
            const std::uint32_t c =
                little ? first | std::uint32_t{second} << 8 : std::uint32_t{first} << 8 | second;
            if (c == 0)
                return true;
            controls += IsBinaryControl(c) ? 1 : 0;
        }
    }
    // The integer form of "more than 30 %": of 100 characters, 31 controls give 310 > 300 and look
    // binary, while 30 give 300 and do not. An empty `head` gives 0 > 0, which is text.
    return controls * 10 > characters * 3;
}

} // namespace tolvane
