// SPDX-License-Identifier: GPL-3.0-or-later
#include "unpack/packing.h"

#include "base/error.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace tolvane {

namespace {

// Identifies a file's packing from its first bytes, names packings and rejects archives. PackingOf
// tries fixed marks in order: gzip, then the four-byte little-endian values for zstd and lz4, then
// xz, bzip2, zip, 7z and rar, and last a tar header confirmed by its checksum. CheckNotArchive
// lets plain text and single compressed texts through and builds a Packed error naming an archive
// and, when given, its compressor. StartsWith checks the length first, so a head too short for a
// mark simply fails that test.
bool StartsWith(QByteArrayView head, qsizetype at, QByteArrayView magic)
{
    // A 3-byte head checked against a 4-byte mark at 0 fails the size test, so sliced never
    // reaches past the end.
    return head.size() >= at + magic.size() && head.sliced(at, magic.size()) == magic;
}

// Needs at least four bytes; head[0] is the lowest byte, so bytes 01 02 03 04 give 0x04030201.
std::uint32_t LittleEndian32(QByteArrayView head)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(head[i]);
    return value;
}

// A tar header: "ustar" at 257, and the header's checksum (an octal number at
// 148, the sum of the header's bytes with its own eight counted as spaces),
// so that a text with those letters there is still a text.
bool IsTarHeader(QByteArrayView head)
{
    // A tar header is a whole 512-byte block, so shorter heads are never tar.
    if (head.size() < 512 || !StartsWith(head, 257, "ustar"))
        return false;
    std::uint32_t stored = 0;
    bool digits = false;
    // Octal digits build the stored sum, and spaces or NULs may pad anywhere in the field:
    // "0001234\0" gives 1·512 + 2·64 + 3·8 + 4 = 668.
    for (qsizetype i = 148; i < 156; ++i) {
        const char c = head[i];
        if (c >= '0' && c <= '7') {
            stored = stored * 8 + static_cast<std::uint32_t>(c - '0');
            digits = true;
        } else if (c != ' ' && c != '\0') {
            // Any other character in the field means it is no tar header.
            return false;
        }
    }
    // The eight field bytes count as spaces, 8 × 32 = 256 in all; at most 512 × 255 in total, so
    // the sum fits easily.
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < 512; ++i)
        sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(head[i]);
    // A field without a single digit is rejected even if the sums could match.
    return digits && sum == stored;
}

} // namespace

Packing PackingOf(QByteArrayView head)
{
    using namespace Qt::Literals::StringLiterals;
    // Besides the two mark bytes, the third byte must be 8.
    if (StartsWith(head, 0, "\x1F\x8B\x08"_ba))
        return Packing::Gzip;
    // Both four-byte marks are read as one little-endian value, only when the head holds four
    // bytes.
    if (head.size() >= 4) {
        const std::uint32_t magic = LittleEndian32(head);
        // A frame, or a skippable frame (0x184D2A50 to 0x184D2A5F) before one.
        if (magic == 0xFD2FB528u || (magic & 0xFFFFFFF0u) == 0x184D2A50u)
            return Packing::Zstd;
        if (magic == 0x184D2204u)
            return Packing::Lz4;
    }
    // The literal is split because a hex escape swallows every hex digit after it, and "\xFD7"
    // would be one character; _ba keeps the literal's length, so the trailing NUL is compared too.
    if (StartsWith(head, 0,
                   "\xFD"
                   "7zXZ\0"_ba))
        return Packing::Xz;
    // "BZh", the block size, then a block or the end of an empty stream.
    if (StartsWith(head, 0, "BZh"_ba) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
        (StartsWith(head, 4, "\x31\x41\x59\x26\x53\x59"_ba) ||
         StartsWith(head, 4, "\x17\x72\x45\x38\x50\x90"_ba)))
        return Packing::Bzip2;
    if (StartsWith(head, 0, "PK\x03\x04"_ba) || StartsWith(head, 0, "PK\x05\x06"_ba))
        return Packing::Zip;
    if (StartsWith(head, 0, "7z\xBC\xAF\x27\x1C"_ba))
        return Packing::SevenZip;
    if (StartsWith(head, 0, "Rar!\x1A\x07"_ba))
        return Packing::Rar;
    // Tar comes last because it needs a full 512-byte block and a checksum, not just a short mark.
    if (IsTarHeader(head))
        return Packing::Tar;
    // Nothing matched, so the bytes are taken as the text itself.
    return Packing::None;
}

// The switch has no default, so the return after it covers values outside the enumerators.
const char *PackingName(Packing packing)
{
    switch (packing) {
    case Packing::None: return "";
    case Packing::Gzip: return "gzip";
    case Packing::Zstd: return "zstd";
    case Packing::Xz: return "xz";
    case Packing::Bzip2: return "bzip2";
    case Packing::Lz4: return "lz4";
    case Packing::Tar: return "tar";
    case Packing::Zip: return "zip";
    case Packing::SevenZip: return "7z";
    case Packing::Rar: return "rar";
    }
    return "";
}

bool IsCompressed(Packing packing)
{
    switch (packing) {
    case Packing::Gzip:
    case Packing::Zstd:
    case Packing::Xz:
    case Packing::Bzip2:
    case Packing::Lz4: return true;
    default: return false;
    }
}

// None and the five compressed packings pass; for Tar inside Gzip the message names gzip as the
// compressor and tar as the archive.
Result<void> CheckNotArchive(Packing packing, Packing outer)
{
    if (packing == Packing::None || IsCompressed(packing))
        return {};
    // Latin-1 is enough because every name PackingName returns is ASCII.
    const QString name = QString::fromLatin1(PackingName(packing));
    const QString what = outer == Packing::None
                             ? QStringLiteral("这是 %1 压缩包").arg(name)
                             : QStringLiteral("这是用 %1 压缩的 %2 压缩包")
                                   .arg(QString::fromLatin1(PackingName(outer)), name);
    return Error{0, what + QStringLiteral(",里面可能有多个文件。请先解压,再打开要看的文件。"),
                 ErrorKind::Packed};
}

} // namespace tolvane
