// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/byte_source.h"

#include "base/error.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tolvane {

ByteSource ByteSource::Of(QByteArray bytes)
{
    // Held through a shared pointer, so every copy of the returned source and its read function
    // keep the same bytes alive for as long as any copy lives.
    auto held = std::make_shared<const QByteArray>(std::move(bytes));
    return ByteSource{held->size(),
                      [held](std::int64_t offset, char *to, std::int64_t size) -> Result<void> {
                          std::memcpy(to, held->constData() + offset, static_cast<size_t>(size));
                          // Held bytes cannot change after the load began, so this read always
                          // succeeds.
                          return {};
                      },
                      true};
}

} // namespace tolvane
