// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace tolvane {

// The open and save dialog: the caller sets its properties, shows it, and
// reads FileName back ("" after a cancel). Tests script a fake in its place.
class CommonDialog {
public:
    // The flags the callers set. The dialogs here never offer to open a file
    // read-only, so HideReadOnly always holds.
    enum Flag { OverwritePrompt = 2, HideReadOnly = 4 };

    virtual ~CommonDialog() = default;

    QString FileName;
    QString DialogTitle;
    int Flags = 0;
    QString Filter; // "label|pattern|label|pattern|"
    QString InitDir;

    // True when the user chose a name; FileName holds it.
    virtual bool ShowOpen() = 0;
    virtual bool ShowSave() = 0;
};

class QtCommonDialog : public CommonDialog {
public:
    explicit QtCommonDialog(QWidget *parent) : m_parent(parent) {}
    bool ShowOpen() override;
    bool ShowSave() override;

private:
    bool Show(bool save);
    QWidget *m_parent;
};

} // namespace tolvane
