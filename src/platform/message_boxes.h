// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

inline const QString AppTitle = QStringLiteral("Tolvane");

// What the user answers when edits would be thrown away.
enum class SaveChoice { Save, Discard, Cancel };

// The message boxes the program shows: a text, an icon and a title, OK only;
// and the one question it asks, before edits are thrown away.
// Tests put a recorder in their place.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void information(const QString &text, const QString &title = AppTitle) = 0;
    virtual void warning(const QString &text, const QString &title = AppTitle) = 0;
    // 保存 / 不保存 / 取消.
    virtual SaveChoice askToSave(const QString &text, const QString &title = AppTitle) = 0;
    // A question with the answers `buttons` (the last one is 取消, also Esc
    // and the close box), `preferred` the default: the index of the answer.
    virtual int ask(const QString &text, const QStringList &buttons, int preferred,
                    const QString &title = AppTitle) = 0;
};

// Real, modal boxes over `parent`.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget *parent) : m_parent(parent) {}
    void information(const QString &text, const QString &title = AppTitle) override;
    void warning(const QString &text, const QString &title = AppTitle) override;
    SaveChoice askToSave(const QString &text, const QString &title = AppTitle) override;
    int ask(const QString &text, const QStringList &buttons, int preferred,
            const QString &title = AppTitle) override;

private:
    QWidget *m_parent;
};

} // namespace tolvane
