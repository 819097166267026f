// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialog_filter.h"

namespace tolvane {

QString QtPatterns(const QString &patterns)
{
    QStringList out;
    // Empty pieces between semicolons, as in "*.txt;;", are skipped.
    for (const QString &raw : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = raw.trimmed();
        // "*.*" becomes "*" so that names without a dot are listed too.
        if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) {
            out << QStringLiteral("*");
            continue;
        }
        QString folded;
        for (const QChar c : pattern) {
            // Each letter that has two cases becomes a bracket pair: "*.txt" becomes
            // "*.[tT][xX][tT]". Letters with a single case, such as CJK, stay as they are.
            if (c.isLetter() && c.toLower() != c.toUpper())
                folded += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
            else
                folded += c;
        }
        out << folded;
    }
    return out.join(QLatin1Char(' '));
}

QStringList QtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read in label/pattern pairs. For "Text|*.txt|", the parts are "Text", "*.txt" and
    // a trailing "", which has no partner and is dropped. That gives "Text (*.[tT][xX][tT])".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i + 1].trimmed().isEmpty())
            continue; // an entry without patterns would list nothing
        filters << parts[i] + QStringLiteral(" (") + QtPatterns(parts[i + 1]) + QLatin1Char(')');
    }
    return filters;
}

} // namespace tolvane
