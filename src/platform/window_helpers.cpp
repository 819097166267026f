// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window_helpers.h"

#include "base/native_path.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace tolvane {

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release still inside the label counts, so dragging off before releasing
    // cancels; an empty onClick is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick)
        onClick();
}

void CentreOnScreen(QWidget *window)
{
    // A window that has no screen yet is left where it is.
    if (const QScreen *screen = window->screen()) {
        // The frame includes the title bar, so the whole window is centred within the screen's
        // space left by panels.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

std::optional<QString> DraggedFile(const QMimeData *data)
{
    const QList<QUrl> urls = data->urls();
    // Only the first URL is considered: a remote first item gives none even if a later one is
    // local.
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return std::nullopt;
    // The name as the system's bytes: toLocalFile() would lose one that is not UTF-8.
    return PathFromNative(
        QByteArray::fromPercentEncoding(urls.constFirst().path(QUrl::FullyEncoded).toLatin1()));
}

namespace {

// Parented to the window, so it is deleted with it; it handles only drag-enter and drop events.
class FileDrops : public QObject {
public:
    FileDrops(QWidget *window, std::function<void(const QString &)> open)
        : QObject(window), m_open(std::move(open))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter) {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            // Accepting only a usable file shows whether a drop is allowed, and returning true
            // consumes the event either way, so the window's own handlers never see it.
            if (DraggedFile(enter->mimeData()))
                enter->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            // The drop's data is checked again, and open runs only after the drop is accepted.
            if (const std::optional<QString> file = DraggedFile(drop->mimeData())) {
                drop->acceptProposedAction();
                m_open(*file);
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QString &)> m_open;
};

} // namespace

void AcceptFileDrops(QWidget *window, std::function<void(const QString &)> open)
{
    // Without this, drag events never reach the window or its filter.
    window->setAcceptDrops(true);
    window->installEventFilter(new FileDrops(window, std::move(open)));
}

void SetTabOrder(std::initializer_list<QWidget *> widgets)
{
    // Each consecutive pair is linked; one widget or none sets nothing.
    QWidget *before = nullptr;
    for (QWidget *widget : widgets) {
        if (before)
            QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

} // namespace tolvane
