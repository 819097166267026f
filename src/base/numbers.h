// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane {

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

// RoundHalfEven as a 32-bit integer; empty when the result does not fit.
std::optional<std::int32_t> RoundToInt32(double value);

// A real number in its shortest form of up to 15 significant digits, no
// thousands separators: 1.5, 0.25, 39062.5, 3.
QString FormatReal(double value);

} // namespace tolvane
