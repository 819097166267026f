// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as PNG files for the desktop's icon theme:
//   make_icons OUTPUT_DIR  ->  OUTPUT_DIR/<size>x<size>/apps/tolvane.png
#include "main_window/artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

using namespace tolvane;

int main(int argc, char **argv)
{
    // Unless the caller chose a platform, Qt runs offscreen so the icons can be drawn without a
    // display; the variable must be set before QGuiApplication reads it.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QIcon icon = WindowIcon();
    // For each size the folder is OUTPUT_DIR/<size>x<size>/apps, e.g. 48 gives
    // OUTPUT_DIR/48x48/apps/tolvane.png; a failed mkpath or save returns 1 at once, leaving sizes
    // already written in place.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) ||
            !icon.pixmap(QSize(size, size)).save(dir + QStringLiteral("/tolvane.png")))
            return 1;
    }
    return 0;
}
