// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolvane {

// UTF-16 without a byte-order mark, told by the shape of a file's first
// bytes. Each answers "UTF-16LE", "UTF-16BE" or "" (not UTF-16, or no telling
// which). Both need the sample to read as valid UTF-16 in the order named (no
// lone surrogate; a pair cut by the sample's end, or an odd last byte, is allowed).

// Text that is mostly ASCII (Latin letters, digits, spaces, line ends): a zero
// byte in most units, always at the same place, and almost never at the other.
QByteArray Utf16ByItsZeros(QByteArrayView sample);

// Text in any script, Chinese and Japanese included, whose units hardly have a
// zero byte: line ends (0A 00 / 00 0A, CR LF too) or other ASCII units at
// unit places in one byte order only, and units that nearly all fall in the
// blocks of written scripts and punctuation (in Chinese UTF-16LE the byte at
// odd places is 0x4E–0x9F for most units), which the same bytes read in the
// other order, or any byte encoding, a binary file, do not. Only for a sample
// that is not UTF-8: ASCII letters read two by two are CJK characters too.
QByteArray Utf16ByItsUnits(QByteArrayView sample);

// Both leave out text in GB18030 or Shift_JIS whose lines end in NUL + LF
// (or NUL + CR LF), which reads as UTF-16 too, where it reads as text in
// its own encoding at least as well. This names that encoding ("GB18030",
// "SHIFT_JIS") for a sample with NUL line ends, and no other NUL, that
// reads as text in it (characters beyond ASCII, few rare ones); "" else.
QByteArray ByteEncodingOfNulLineEnds(QByteArrayView sample);

} // namespace tolvane
