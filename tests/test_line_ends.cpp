// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/line_ends.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace tolvane;

namespace {

// What a line end is, one place at a time.
std::int64_t PlainCount(const std::string &bytes, std::size_t from, std::size_t size, LineUnit unit)
{
    std::int64_t count = 0;
    for (std::size_t i = from; i < from + size; ++i) {
        if (unit == LineUnit::Byte)
            count += bytes[i] == '\n';
        else if (i % 2 == 0 && i + 1 < from + size)
            count += unit == LineUnit::Utf16LE ? bytes[i] == '\n' && bytes[i + 1] == '\0'
                                               : bytes[i] == '\0' && bytes[i + 1] == '\n';
    }
    return count;
}

} // namespace

TEST(LineEndsTest, CountsAsAPlainLoopAtEveryLengthAndStart)
{
    // Dense enough that the counters in each lane fill up across long runs,
    // with 0A 0A and 00 0A 00 pairs that belong to no unit at an odd place.
    std::mt19937 random(7);
    std::string bytes(300000, '\0');
    const char alphabet[] = {'\n', '\0', 'a', '\n', '\0', '\r'};
    for (char &c : bytes)
        c = alphabet[random() % sizeof alphabet];
    std::string allNewlines(70000, '\n'); // every byte counts: the byte counters overflow first
    for (const LineUnit unit : {LineUnit::Byte, LineUnit::Utf16LE, LineUnit::Utf16BE}) {
        SCOPED_TRACE(static_cast<int>(unit));
        for (std::size_t from = 0; from < 5; ++from)
            for (std::size_t size = 0; size < 200; ++size)
                ASSERT_EQ(
                    CountLineEnds(bytes.data() + from, size, static_cast<std::int64_t>(from), unit),
                    PlainCount(bytes, from, size, unit))
                    << "from " << from << " size " << size;
        for (const std::size_t from : {0, 1, 33})
            EXPECT_EQ(CountLineEnds(bytes.data() + from, bytes.size() - from,
                                    static_cast<std::int64_t>(from), unit),
                      PlainCount(bytes, from, bytes.size() - from, unit));
    }
    EXPECT_EQ(CountLineEnds(allNewlines.data(), allNewlines.size(), 0, LineUnit::Byte), 70000);
    const std::string utf16Newlines = [] {
        std::string s;
        for (int i = 0; i < 1100000; ++i) // more units than a 16-bit counter holds per lane
            s += std::string("\n\0", 2);
        return s;
    }();
    EXPECT_EQ(CountLineEnds(utf16Newlines.data(), utf16Newlines.size(), 0, LineUnit::Utf16LE),
              1100000);
    EXPECT_EQ(CountLineEnds(utf16Newlines.data(), utf16Newlines.size(), 1, LineUnit::Utf16BE),
              1099999);
}
