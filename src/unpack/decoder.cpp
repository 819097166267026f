// SPDX-License-Identifier: GPL-3.0-or-later
#include "unpack/decoder.h"

#include "base/error.h"
#include "unpack/packing.h"

#include <cerrno>
#include <memory>

namespace tolvane {

// Maps a packing to its format's decoder factory and builds the errors that decoders report. None
// and every archive packing reach the default case and give a Packed error instead of a decoder.
Result<std::unique_ptr<Decoder>> MakeDecoder(Packing packing)
{
    switch (packing) {
    case Packing::Gzip: return detail::MakeGzipDecoder();
    case Packing::Zstd: return detail::MakeZstdDecoder();
    case Packing::Xz: return detail::MakeXzDecoder();
    case Packing::Bzip2: return detail::MakeBzip2Decoder();
    case Packing::Lz4: return detail::MakeLz4Decoder();
    // Reached by None, Tar, Zip, SevenZip and Rar.
    default: return Error{0, QStringLiteral("不能解压这种格式"), ErrorKind::Packed};
    }
}

Error CorruptData()
{
    return Error{0, QStringLiteral("压缩数据已损坏"), ErrorKind::Corrupt};
}

Error ChecksumMismatch()
{
    return Error{0, QStringLiteral("解压出的内容与记录的校验和不符,内容可能有误"),
                 ErrorKind::Checksum};
}

Error TruncatedData()
{
    return Error{0, QStringLiteral("压缩文件不完整,在数据结束之前就断了"), ErrorKind::Truncated};
}

} // namespace tolvane
