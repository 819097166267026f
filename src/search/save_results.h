// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/background_job.h"
#include "base/error.h"
#include "block_store/block_index.h"
#include "search/block_search.h"
#include "search/hit_rows.h"
#include "search/matcher.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

struct SaveSummary {
    std::int64_t lines = 0; // written
    bool stopped = false;
    std::optional<Error> failure;
};

// Saves the lines of a search's rows to a file in the background, each line
// once, in file order, as its bytes stand in the opened file (the file
// itself for a text shown whole). The target is replaced only by a whole
// new file: a failure or a stop leaves it as it was.
class SaveResultsJob : public BackgroundJob {
    Q_OBJECT
public:
    // `blocks`: all of the opened file's, or none for a text shown whole
    // (`source.source` is then the file read).
    SaveResultsJob(SearchSource source, Matcher matcher, std::vector<BlockEntry> blocks,
                   HitRows rows, QString target, QObject *parent = nullptr);
    ~SaveResultsJob() override;

signals:
    void progressed(qint64 rowsDone, qint64 rows);
    void finished(const tolvane::SaveSummary &summary);

private:
    void Run() override;
    Result<void> WriteLines(int fd, SaveSummary &summary);

    const SearchSource m_source;
    const Matcher m_matcher;
    const std::vector<BlockEntry> m_blocks;
    const HitRows m_rows;
    const QString m_target;
};

} // namespace tolvane
