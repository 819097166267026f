// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "unpack/packing.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tolvane {

// The first `size` bytes of the text the compressed file at `path` holds
// (all of it when it is shorter); an error when not even they unpack.
Result<QByteArray> UnpackedStart(const QString &path, Packing packing, std::int64_t size);

// The length of the text a compressed file holds, where the format records
// it: the sum of an xz file's indexes, the first zstd frame's header (at
// least that much, then). -1 where it is not recorded.
std::int64_t RecordedUnpackedSize(int fd, Packing packing);

} // namespace tolvane
