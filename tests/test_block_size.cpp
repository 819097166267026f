// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/block_size.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tolvane;

// Stored text counts only if the whole of it, spaces around it aside, is a number that rounds half
// to even into 1 to 2097151: "1.5" and "2.5" both give 2 and "1e3" gives 1000, while "0.4" rounds
// to 0, "12abc" has trailing letters, and each of these, like any other out-of-range or
// non-numeric text, falls back to 512.
TEST(BlockSizeFromStored, UsesNumbersInRangeRoundedHalfToEven)
{
    const struct {
        const char *stored;
        std::int32_t expected;
    } cases[] = {
        {"ERROR", 512}, {"1024", 1024},    {" 300 ", 300},       {"1.5", 2},     {"2.5", 2},
        {"0.4", 512},   {"1", 1},          {"2097151", 2097151}, {"abc", 512},   {"0", 512},
        {"-5", 512},    {"99999999", 512}, {"2097152", 512},     {"12abc", 512}, {"", 512},
        {"1e3", 1000},  {"error", 512},    {"1e400", 512},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BlockSizeFromStored(QString::fromUtf8(c.stored)), c.expected) << c.stored;
}

// Only the number at the start is read, leading spaces skipped, and no digits gives 0; "3e" stops
// before the bare e, and "1.2.3" stops at its second point.
TEST(LeadingNumber, ReadsTheNumberAtTheStart)
{
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"", 0},  {"12abc", 12}, {"-5", -5},   {"1.5", 1.5}, {"  7 K", 7}, {"abc", 0},
        {"-", 0}, {".5x", 0.5},  {"3e2", 300}, {"3e", 3},    {"+4", 4},    {"1.2.3", 1.2},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromUtf8(c.text)), c.expected) << c.text;
}
