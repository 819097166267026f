// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace tolvane {

// Layout sizes are given in twips: 1440 per inch, so 15 per pixel at 96 dpi.
constexpr int Twips(int twips)
{
    return twips / 15;
}

inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

} // namespace tolvane
