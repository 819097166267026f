// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// Decodes `bytes` from `encoding` (an iconv name). A byte-order mark at the
// start is dropped. Malformed bytes become U+FFFD, and a character cut off at
// either end of `bytes` becomes exactly one U+FFFD at that end.
//
// `leadIn` is the end of the bytes that came just before `bytes` in the same
// file (the previous block); it is used only to find where the first whole
// character of `bytes` begins.
QString DecodeText(const QByteArray &bytes, const QByteArray &encoding,
                   const QByteArray &leadIn = QByteArray());

// Encodes `text` in `encoding`; characters it cannot hold become '?', and
// `firstLost`, when given, is set to the index of the first of them (-1: none).
QByteArray EncodeText(const QString &text, const QByteArray &encoding,
                      qsizetype *firstLost = nullptr);

} // namespace tolvane
