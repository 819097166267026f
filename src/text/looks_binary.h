// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/line_ends.h"

#include <QByteArrayView>

namespace tolvane {

// How many bytes of a file's beginning tell whether it looks binary.
constexpr qsizetype BinarySampleSize = qsizetype{64} * 1024;

// Whether `head`, the beginning of a file (of a compressed file's text), looks
// like a binary file's rather than text. Only its first BinarySampleSize bytes
// are looked at; it looks binary when they hold
// - a NUL, as grep decides ("binary file matches"; grep also finds one
//   further on, this does not), or
// - more than 30 % control characters, which text has few of: the C0 controls
//   other than \t \n \v \f \r and ESC (a log's colours), and DEL. grep takes
//   those as text.
// `unit` is the encoding's: in UTF-16, 16-bit units are looked at rather than
// bytes, since the NUL bytes of a UTF-16 text's ASCII letters are no NULs (a
// 0x0000 unit is). Bytes of other encodings above 0x7F are never controls.
bool LooksBinary(QByteArrayView head, LineUnit unit = LineUnit::Byte);

} // namespace tolvane
