#pragma once

#include <QString>

// The one-line status display the window lends to long work.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
};
