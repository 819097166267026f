// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QObject>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

// Accessibility switched on for a test, and what the widgets of one class
// tell it, kept.
//
// Widgets tell the accessibility bus of changes only while
// QAccessible::isActive(), and that is what the platform's accessibility
// says: on the offscreen platform of the tests it stays off whatever the
// program does through Qt's public API. QAccessible::setActive(true) only
// tells the activation observers, and an update handler installed with
// QAccessible::installUpdateHandler() is called only once it is on. Qt's own
// tests switch it on as here, through the platform's QPlatformAccessibility,
// a private API: the package qt6-base-private-dev, the target Qt6::GuiPrivate.
// Switched off again, and the handler taken away, when it goes.
template <class Widget> class AccessibilityOn {
public:
    // What one event told, of a cell when it is about one.
    struct Told {
        QAccessible::Event type;
        QAccessible::Role role = QAccessible::NoRole;
        int row = -1;
        int column = -1;
        // Of a QAccessible::TableModelChanged event.
        int change = -1;
        int first = -1;
        int last = -1;
    };

    AccessibilityOn() : m_previous(QAccessible::installUpdateHandler(&AccessibilityOn::Keep))
    {
        told().clear();
        if (QPlatformAccessibility *platform = Platform()) {
            m_wasActive = platform->isActive();
            platform->setActive(true);
        }
    }
    ~AccessibilityOn()
    {
        if (QPlatformAccessibility *platform = Platform())
            platform->setActive(m_wasActive);
        QAccessible::installUpdateHandler(m_previous);
        told().clear();
    }
    AccessibilityOn(const AccessibilityOn &) = delete;
    AccessibilityOn &operator=(const AccessibilityOn &) = delete;

    static std::vector<Told> &told()
    {
        static std::vector<Told> kept;
        return kept;
    }

private:
    static QPlatformAccessibility *Platform()
    {
        QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
        return integration ? integration->accessibility() : nullptr;
    }
    static void Keep(QAccessibleEvent *event)
    {
        if (!qobject_cast<Widget *>(event->object()))
            return;
        Told t{event->type()};
        if (event->type() == QAccessible::TableModelChanged) {
            const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
            t.change = change->modelChangeType();
            t.first = change->firstRow();
            t.last = change->lastRow();
        } else if (QAccessibleInterface *iface = event->accessibleInterface()) {
            t.role = iface->role();
            if (QAccessibleTableCellInterface *cell = iface->tableCellInterface()) {
                t.row = cell->rowIndex();
                t.column = cell->columnIndex();
            }
        }
        told().push_back(t);
    }

    QAccessible::UpdateHandler m_previous;
    bool m_wasActive = false;
};
