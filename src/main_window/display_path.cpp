// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/display_path.h"

#include "base/native_path.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QStringList>

namespace tolvane {

QString DisplayPath(const QString &path)
{
    const QByteArray bytes = NativePath(path);
    if (IsUtf8(bytes))
        return path;
    // Folder by folder: only a name that is not UTF-8 is read as GB18030
    // (an archive's GBK name under the user's own UTF-8 folders).
    QStringList shown;
    for (const QByteArray &part : bytes.split('/'))
        shown << (IsUtf8(part) ? QString::fromUtf8(part) : DecodeText(part, "GB18030"));
    return shown.join(QLatin1Char('/'));
}

} // namespace tolvane
