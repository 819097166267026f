// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// Turns a filter of the form "label|pattern|label|pattern|" into Qt name
// filters "label (patterns)". Patterns keep the meaning users know from
// elsewhere: "*.*" lists every file, a name without a dot included, and
// letters match in either case.
QStringList QtNameFilters(const QString &filter);

// The case-insensitive Qt form of one wildcard pattern list ("*.txt;*.log").
QString QtPatterns(const QString &patterns);

} // namespace tolvane
