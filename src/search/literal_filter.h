// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace tolvane {

// A text every hit of an expression holds: the lines without it need no
// matching. Found without regard to ASCII case when `caseless` (the
// expression's other letters, and ASCII 'k' and 's', which Unicode folds
// with letters beyond ASCII, are never part of one then).
struct RequiredLiteral {
    QByteArray bytes; // UTF-8; for `caseless`, its ASCII letters in lower case
    bool caseless = false;
};

// The longest text that any hit of `pattern` must hold, read from the
// expression as typed; none when it has no such text of two bytes or more,
// or is written in a way not read here.
std::optional<RequiredLiteral> RequiredLiteralOf(const QString &pattern, bool regex, bool caseless);

// The first place `literal` stands in `haystack`, or nullptr.
const char *FindLiteral(const char *haystack, std::size_t size, const RequiredLiteral &literal);

} // namespace tolvane
