// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace tolvane {

// Bytes to show, read a part at a time as they are shown: a text of any size
// is on screen as soon as its first part is read, and never held twice.
struct ByteSource {
    std::int64_t size = 0;
    // Reads `size` bytes from `offset` into `to`; fails when the bytes are no
    // longer the ones there when the load began.
    std::function<Result<void>(std::int64_t offset, char *to, std::int64_t size)> read;
    bool inMemory = false;

    static ByteSource Of(QByteArray bytes);
};

// What is known about bytes beyond the bytes themselves.
struct LoadHints {
    QByteArray encoding; // decided for the whole opened file; empty: decide from these bytes
    QByteArray leadIn;   // the bytes just before these in the opened file, if any
};

} // namespace tolvane
