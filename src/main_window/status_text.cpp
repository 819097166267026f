// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/status_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace tolvane {

namespace {

// One line of the text.
QString FitLine(const QString &line, const QString &path, const QFontMetrics &metrics, int room)
{
    const int width = metrics.horizontalAdvance(line);
    if (width <= room)
        return line;
    const qsizetype at = path.isEmpty() ? -1 : line.indexOf(path);
    if (at >= 0) {
        // Widths do not quite add up (kerning), so the path gives a little more until all fits.
        int pathRoom = metrics.horizontalAdvance(path) - (width - room);
        for (int tries = 0; tries < 8 && pathRoom > 0; ++tries) {
            const QString shortened = metrics.elidedText(path, Qt::ElideMiddle, pathRoom);
            if (shortened.isEmpty())
                break;
            QString fitted = line;
            fitted.replace(at, path.size(), shortened);
            const int over = metrics.horizontalAdvance(fitted) - room;
            if (over <= 0)
                return fitted;
            pathRoom -= std::max(over, 1);
        }
    }
    // Even the least of the path leaves it too long: the path keeps its file
    // name and the line gives way at its end, so that no number is cut at
    // its front and read as a smaller one ("…144 K" of "6144 K").
    QString fitted = line;
    if (at >= 0) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString folder = QStringLiteral("…/");
        const QString shortName =
            metrics.elidedText(name, Qt::ElideMiddle, room / 3 - metrics.horizontalAdvance(folder));
        fitted.replace(at, path.size(),
                       shortName.isEmpty() ? QStringLiteral("…") : folder + shortName);
    }
    return metrics.elidedText(fitted, Qt::ElideRight, room);
}

} // namespace

QString FitText(const QString &text, const QString &path, const QFontMetrics &metrics, int room)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = FitLine(line, path, metrics, room);
    return lines.join(QLatin1Char('\n'));
}

StatusText::StatusText(const QString &text, QWidget *parent) : QLabel(text, parent), m_whole(text)
{
    setTextFormat(Qt::PlainText); // a file named "<b>.log" is no markup
}

void StatusText::setWhole(const QString &text, const QString &path)
{
    m_whole = text;
    m_path = path;
}

void StatusText::Fit(int room)
{
    const QString shown = FitText(m_whole, m_path, fontMetrics(), std::max(room, 0));
    setText(shown);
    // Said and shown whole where it is shortened; a label's own text is its name otherwise.
    const QString whole = shown == m_whole ? QString() : m_whole;
    setToolTip(whole);
    setAccessibleName(whole);
    adjustSize();
}

} // namespace tolvane
