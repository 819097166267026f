// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolvane {

// How many bytes of a file's beginning decide its encoding.
constexpr qsizetype EncodingSampleSize = 1 << 20;

// The encoding of a file, decided from its beginning: a byte-order mark, else
// UTF-16 of mostly ASCII text, told by its zeros, else valid UTF-8 (a
// sequence cut off by the end of the sample is allowed, and a stray byte in
// a long text), else UTF-16 told by its units (utf16_guess.h), else
// uchardet's guess when it names an encoding we can decode, else GB18030.
// Returns an iconv name.
QByteArray DetectEncoding(QByteArrayView sample);

// Reads the beginning of the file at `path` and decides; GB18030 when it
// cannot be read.
QByteArray DetectFileEncoding(const QString &path);

// True when every sequence in `bytes` is well-formed UTF-8, allowing only the
// last one to be cut short.
bool IsUtf8(QByteArrayView bytes);

// The byte-order mark of `encoding` ("" for none).
QByteArray ByteOrderMark(const QByteArray &encoding);

} // namespace tolvane
