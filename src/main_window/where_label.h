// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace tolvane {

class Document;
class RichTextBox;
class TextOnView;

// The end of the status line, after its text: the encoding the text is read in and where the
// view is in the whole file, "第 n 块 第 a–b 行", with "共 N 行" in its tooltip, kept up to
// date as the view scrolls, the block changes and the split goes on. It is always whole; the
// status text gives way to it (FitStatusText).
class WhereLabel : public QObject {
    Q_OBJECT
public:
    WhereLabel(Document &document, RichTextBox &view, TextOnView &onView, QWidget *statusBar);

    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Soon, once for many changes at once.
    void Update();
    void Show();
    void Place();

    Document &m_document;
    RichTextBox &m_view;
    QLabel *m_text = nullptr; // the status text, which this one follows
    QLabel *m_label;
    const QObject *m_viewport = nullptr; // compared only: it may go first
    bool m_pending = false;
};

} // namespace tolvane
