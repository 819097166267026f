// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/save_results.h"

#include "base/background_job.h"
#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_index.h"
#include "block_store/block_reader.h"
#include "search/block_search.h"
#include "search/hit_rows.h"
#include "search/line_writer.h"
#include "search/matcher.h"
#include "search/row_reader.h"
#include "text/file_io.h"
#include "text/line_ends.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// This is the least time between progress signals, and the clock is read only once every 1024
// rows.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

} // namespace

SaveResultsJob::SaveResultsJob(SearchSource source, Matcher matcher, std::vector<BlockEntry> blocks,
                               HitRows rows, QString target, QObject *parent)
    : BackgroundJob(parent), m_source(std::move(source)), m_matcher(std::move(matcher)),
      m_blocks(std::move(blocks)), m_rows(std::move(rows)), m_target(std::move(target))
{
}

SaveResultsJob::~SaveResultsJob()
{
    Stop();
}

void SaveResultsJob::Run()
{
    SaveSummary summary;
    // WriteLines fills summary as it goes, so lines counts what was written even when the save
    // fails or stops.
    const Result<void> saved =
        ReplaceFileWith(m_target, [&](int fd) { return WriteLines(fd, summary); });
    summary.stopped = stopping();
    // A stop makes WriteLines return ECANCELED, and that is reported as stopped rather than as a
    // failure.
    if (!saved && !summary.stopped)
        summary.failure = saved.error();
    // Ended and finished run on the owner thread, with summary captured by value.
    OnOwnerThread([this, summary] {
        Ended();
        emit finished(summary);
    });
}

Result<void> SaveResultsJob::WriteLines(int fd, SaveSummary &summary)
{
    // Where the lines' bytes are read: the blocks, or the file shown whole.
    std::optional<BlockFiles> files;
    UniqueFd whole;
    // For an opened file the writer reads the given blocks. For a text shown whole they are
    // replaced by one entry sized from fstat.
    std::vector<BlockEntry> blocks = m_blocks;
    BlockRead read;
    if (m_source.whole) {
        whole = UniqueFd(::open(NativePath(m_source.source).constData(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (whole.get() < 0 || ::fstat(whole.get(), &st) != 0)
            return SystemError(errno);
        blocks = {
            BlockEntry{1, 0, st.st_size, std::numeric_limits<std::int64_t>::max() / 2, 0, {}}};
        // Reads go straight to the file at the requested offset. A short read with errno unset
        // becomes EIO.
        read = [&whole](const BlockEntry &, std::int64_t offset, char *to,
                        std::int64_t size) -> Result<void> {
            if (ReadAll(whole.get(), offset, to, size) != size)
                return SystemError(errno ? errno : EIO);
            return {};
        };
    } else {
        Result<BlockFiles> opened = BlockFiles::Open(m_source.tempDir, m_source.BlockNames());
        if (!opened.ok())
            return opened.error();
        files.emplace(opened.value());
        read = [&files](const BlockEntry &entry, std::int64_t offset, char *to, std::int64_t size) {
            return files->Read(entry, offset, to, size);
        };
    }
    // For a whole text, every block number maps to WholeTextEntry of the text's size. Otherwise
    // block n is m_blocks[n - 1], and numbers outside 1 to the block count give nothing.
    const auto lookup = [this](std::int64_t number) -> std::optional<BlockEntry> {
        if (m_source.whole)
            return WholeTextEntry(m_source.wholeText.size());
        const std::int64_t index = number - 1;
        if (index < 0 || index >= static_cast<std::int64_t>(m_blocks.size()))
            return std::nullopt;
        return m_blocks[static_cast<std::size_t>(index)];
    };
    // RowReader maps each row to its file line and, when its block holds the line, to the line's
    // bytes. LineWriter writes those bytes, or rereads the line by its number through `read`.
    RowReader rows(m_source, m_matcher, lookup);
    LineWriter writer(read, std::move(blocks), LineUnitOf(m_source.encoding), fd);
    auto told = std::chrono::steady_clock::now();
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < m_rows.size(); ++i) {
        if (stopping())
            return Error{ECANCELED, QString(), ErrorKind::System};
        const Result<std::int64_t> line = rows.FileLine(m_rows.at(i));
        if (!line.ok())
            return line.error();
        // Rows come in file order, so comparing with the previous row's line is enough to drop
        // repeats.
        if (line.value() == last)
            continue; // a line with more hits than one is saved once
        last = line.value();
        bool ended = false;
        const Result<std::optional<QByteArrayView>> bytes = rows.LineBytes(m_rows.at(i), &ended);
        if (!bytes.ok())
            return bytes.error();
        // From the block just read when it holds the line, else read again by its number.
        const std::optional<QByteArrayView> &held = bytes.value();
        const Result<void> written =
            held ? writer.WriteRead(last, *held, ended) : writer.Write(last);
        if (!written)
            return written;
        ++summary.lines;
        // The clock is read only at rows 0, 1024, 2048 and so on. A signal goes out only if 100 ms
        // have passed since the last one.
        if ((i & 1023) == 0 && std::chrono::steady_clock::now() - told >= ProgressInterval) {
            told = std::chrono::steady_clock::now();
            // The signal is emitted on the owner thread with the current row index and the total
            // row count.
            OnOwnerThread([this, i] { emit progressed(i, m_rows.size()); });
        }
    }
    // Finish's result is the callback's result, which ReplaceFileWith receives before the target
    // is replaced.
    return writer.Finish();
}

} // namespace tolvane
