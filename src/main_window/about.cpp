// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/about.h"

#include "version.h"

#include <QStringList>

namespace tolvane {

QString WebAddress()
{
    return QStringLiteral(TOLVANE_WEB_ADDRESS);
}

QString AboutText()
{
    // The lines are joined with CR LF, and the empty strings make blank lines. The first line
    // takes the version from the build macro.
    return QStringList{
        QStringLiteral("Tolvane(Quenlet) Ver" TOLVANE_VERSION),
        QString(),
        QStringLiteral(
            "使用电脑的过程中,难免碰到打开大文件的难题,本软件助您一臂之力,轻轻松松几秒钟搞定"),
        QString(),
        QStringLiteral("Dorvik工作室 出品  作者: 祁远  发布日期: 2026年12月"),
        WebAddress(),
    }
        .join(QStringLiteral("\r\n"));
}

} // namespace tolvane
