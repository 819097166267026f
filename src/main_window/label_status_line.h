#pragma once

#include "block_store/status_line.h"

#include <QLabel>

// The status label as the block store sees it; the label sizes itself to its text.
class LabelStatusLine : public StatusLine {
public:
    explicit LabelStatusLine(QLabel *label) : m_label(label) {}
    QString text() const override { return m_label->text(); }
    void setText(const QString &text) override
    {
        m_label->setText(text);
        m_label->adjustSize();
    }

private:
    QLabel *m_label;
};
