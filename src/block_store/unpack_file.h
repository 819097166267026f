// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/split_file.h"
#include "text/line_ends.h"
#include "unpack/packing.h"
#include "unpack/unpack_start.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace tolvane {

// Unpacks the compressed file at `path` straight into blocks of `fileSizeKB`
// KB in the block folder of `env.tempDir`, cut exactly as the text would be
// if it were a plain file: one thread unpacks while another writes the blocks
// and counts their line ends. The blocks are told in order as they are
// whole, once the text is known to be at least one and a half blocks long;
// a shorter text is told at the end, with the outcome's `whole` set.
//
// Where the format records the text's length it is checked against the free
// space first; the free space is watched before every block all the same, and
// the unpacking stops with NoFreeSpace rather than fill the disk. A failure
// part-way (corrupt or cut-short data, a checksum) keeps the text before it.
//
// `start` is the unpacking as StartUnpacking began it: its text's first bytes
// are written first, and the unpacking goes on from where it stopped.
SplitOutcome UnpackFile(const QString &path, const std::shared_ptr<UnpackStart> &start,
                        std::int32_t fileSizeKB, const SplitEnvironment &env,
                        LineUnit unit = LineUnit::Byte, const SplitObserver &observer = {});
// The same, from the file's first byte.
SplitOutcome UnpackFile(const QString &path, Packing packing, std::int32_t fileSizeKB,
                        const SplitEnvironment &env, LineUnit unit = LineUnit::Byte,
                        const SplitObserver &observer = {});

} // namespace tolvane
