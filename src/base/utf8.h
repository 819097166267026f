// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace tolvane {

// The length of the well-formed UTF-8 sequence that starts at byte `i` of
// `bytes`; 0 when the bytes there are not UTF-8, and -1 when they begin one
// well but the end of `bytes` cuts it short.
qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype i);

// Whether all of `bytes` is well-formed UTF-8 by the same rule (no overlong
// forms, no surrogates, nothing past U+10FFFF, nothing cut short).
bool IsValidUtf8(QByteArrayView bytes);

} // namespace tolvane
