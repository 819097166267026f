// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "unpack/decoder.h"
#include "unpack/packing.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

// A compressed file's unpacking, begun: the first bytes of its text, and the
// decoder and input to go on from, so that nothing is unpacked twice.
struct UnpackStart {
    Packing packing = Packing::None;
    std::unique_ptr<Decoder> decoder;
    QByteArray text;                 // the text's first bytes
    std::vector<std::uint8_t> input; // read from the file, not yet taken by the decoder
    std::int64_t readTo = 0;         // where reading the file goes on
    bool last = false;               // the input holds the rest of the file
    Decoded end; // its `ended`, `trailing` and `error` tell how the text ended, if it did
};

// Unpacks the first `size` bytes of the text the compressed file at `path`
// holds (all of it when it is shorter). An error when the file cannot be read
// or, `size` being more than 0, not even one byte unpacks.
Result<std::shared_ptr<UnpackStart>> StartUnpacking(const QString &path, Packing packing,
                                                    std::int64_t size);

// The length of the text a compressed file holds, where the format records
// it: the sum of an xz file's indexes, the first zstd frame's header (at
// least that much, then). -1 where it is not recorded.
std::int64_t RecordedUnpackedSize(int fd, Packing packing);

} // namespace tolvane
