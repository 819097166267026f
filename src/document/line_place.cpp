// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/line_place.h"

#include "base/error.h"
#include "block_store/block_index.h"

#include <cstdint>
#include <functional>

namespace tolvane {

Result<std::int64_t> ParseLineNumber(const QString &typed, std::int64_t lines, bool complete)
{
    bool ok = false;
    // Spaces around the typed text are dropped. Text that is not a whole number leaves `ok` false
    // and falls to the plain range message.
    const qlonglong number = typed.trimmed().toLongLong(&ok);
    if (ok && number >= 1 && number <= lines)
        return static_cast<std::int64_t>(number);
    // Only a number beyond the lines known while the split still runs gets the message to wait.
    if (ok && number > lines && !complete)
        return Error{0,
                     QStringLiteral("第 %1 行还没有分割出来:现在只能转到第 1 到 %2 行,"
                                    "请等分割完成后再试。")
                         .arg(number)
                         .arg(lines),
                     ErrorKind::Invalid};
    return Error{0, QStringLiteral("请输入 1 到 %1 之间的行号。").arg(lines), ErrorKind::Invalid};
}

LinePlace PlaceOfLine(const BlockIndex &index, std::int64_t number,
                      const std::function<bool(const BlockEntry &)> &endsWithLineEnd)
{
    if (number <= 1 || index.Count() == 0)
        return LinePlace{1, 0};
    // Line `number` starts just after line end `number - 1`. When BlockOfLineEnd gives 0, the
    // answer is the place after the last block's line ends.
    const std::int64_t block = index.BlockOfLineEnd(number - 1);
    if (block == 0)
        return LinePlace{index.Count(), index.Block(index.Count()).lineEnds};
    const BlockEntry &entry = index.Block(block);
    const std::int64_t line = number - 1 - entry.linesBefore;
    // The line end closes the block: the line starts at the next one.
    if (line == entry.lineEnds && block < index.Count() && endsWithLineEnd(entry))
        return LinePlace{block + 1, 0};
    return LinePlace{block, line};
}

} // namespace tolvane
