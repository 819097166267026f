// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/launcher.h"

#include <QDesktopServices>

namespace tolvane {

// Passes on QDesktopServices' own answer about whether the address could be opened.
bool DesktopLauncher::OpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tolvane
