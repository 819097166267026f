// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/numbers.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tolvane {

double RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; make sure.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(old);
    return rounded;
}

std::optional<std::int32_t> RoundToInt32(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const double rounded = RoundHalfEven(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

QString FormatReal(double value)
{
    QString text = QString::number(value, 'g', 15);
    return text;
}

} // namespace tolvane
