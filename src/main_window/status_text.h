// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace tolvane {

// `text` as `metrics` shows it in `room` pixels: whole when it fits; else with
// `path`, where the text holds it, shortened in the middle with "…", the words
// around it kept; else all of it shortened in the middle.
QString FitText(const QString &text, const QString &path, const QFontMetrics &metrics, int room);

// The status line's text, which gives way to what follows it: shown as much as
// its room holds (FitText), and whole in its tooltip and accessible name then.
class StatusText : public QLabel {
    Q_OBJECT
public:
    explicit StatusText(const QString &text, QWidget *parent);

    // `path` is the part of `text` shortened first.
    void setWhole(const QString &text, const QString &path);
    const QString &whole() const { return m_whole; }
    // Shows what `room` pixels hold, as wide as that.
    void Fit(int room);

private:
    QString m_whole;
    QString m_path;
};

} // namespace tolvane
