// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QMimeData;
class QWidget;

namespace tolvane {

// A label that acts like a button when clicked with the left button.
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Moves `window` to the middle of the screen it is on.
void CentreOnScreen(QWidget *window);
// Tab goes from each of `widgets` to the next.
void SetTabOrder(std::initializer_list<QWidget *> widgets);

// The first local file among what is dragged, by its name as the system's
// bytes; none when the first item is not a local file.
std::optional<QString> DraggedFile(const QMimeData *data);
// A local file dropped on `window` is handed to `open`.
void AcceptFileDrops(QWidget *window, std::function<void(const QString &)> open);

} // namespace tolvane
