// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/launcher.h"

#include <QDesktopServices>

bool DesktopLauncher::OpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
