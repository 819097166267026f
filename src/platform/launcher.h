// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace tolvane {

// Hands a web address to the desktop's browser; no shell is involved.
// Tests record the addresses instead.
class Launcher {
public:
    virtual ~Launcher() = default;
    // False when no browser could be started.
    virtual bool OpenUrl(const QUrl &url) = 0;
};

class DesktopLauncher : public Launcher {
public:
    bool OpenUrl(const QUrl &url) override;
};

} // namespace tolvane
