// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/display_path.h"

#include "block_store/paths.h"
#include "hosted/text_codec.h"
#include "hosted/text_encoding.h"

namespace tolvane {

QString DisplayPath(const QString &path)
{
    const QByteArray bytes = NativePath(path);
    if (IsUtf8(bytes))
        return path;
    return DecodeText(bytes, "GB18030");
}

} // namespace tolvane
