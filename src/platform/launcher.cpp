#include "platform/launcher.h"

#include <QDesktopServices>

bool DesktopLauncher::OpenUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }
