// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/split_file.h"
#include "search/row_reader.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "test_support.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace tolvane;

struct Case {
    const char *pattern;
    bool caseSensitive;
    bool regex;
};

// The hits a plain search of the decoded text finds: each line, each match.
struct Expected {
    std::int64_t fileLine;
    std::int64_t offset; // byte in the file where the hit starts
    QString lineText;
    qsizetype column; // in the line
};

class SearchTest : public TempTest {
protected:
    // Splits `bytes` (written as `name`) into blocks of `blockKB`.
    std::vector<BlockEntry> Split(const QString &name, const QByteArray &bytes, int blockKB)
    {
        m_source = path(name);
        WriteFile(m_source, bytes);
        m_encoding = DetectFileEncoding(m_source);
        std::vector<BlockEntry> blocks;
        SplitObserver observer;
        observer.blockReady = [&](const BlockEntry &b) { blocks.push_back(b); };
        const SplitOutcome outcome = SplitFile(
            m_source, blockKB,
            SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }},
            LineUnitOf(m_encoding), observer);
        EXPECT_TRUE(outcome.ok()) << outcome.error.reason.toStdString();
        return blocks;
    }

    // The blocks of the file split last, or the text of `m_wholeText` when set.
    SearchSource Source() const
    {
        SearchSource source{dir(), m_source, m_encoding, !m_wholeText.isNull(), m_wholeText, {}};
        source.lineReach = m_lineReach;
        return source;
    }

    struct Run {
        std::vector<Hit> hits;
        HitRows rows;
        std::vector<std::int64_t> marked;
        std::vector<std::pair<qint64, QString>> failed;
        SearchSummary summary;
        bool wrapped = false;
    };

    // Runs a search to its end (or until `during` has run and returned).
    Run Search(const QString &pattern, SearchOptions options, SearchRequest request,
               std::vector<BlockEntry> blocks, bool allWritten = true,
               const std::function<void(SearchJob &)> &started = {}, bool readRows = true)
    {
        Run run;
        const Result<Matcher> matcher = Matcher::Create(pattern, options);
        EXPECT_TRUE(matcher.ok());
        if (!matcher.ok())
            return run;
        // The rows listed are read back from the blocks, as the list reads them.
        auto known = std::make_shared<std::vector<BlockEntry>>(blocks);
        RowReader reader(Source(), matcher.value(),
                         [known](std::int64_t n) -> std::optional<BlockEntry> {
                             // Numbered from 1, or the one entry 0 of a text searched whole.
                             const std::int64_t first = known->empty() ? 1 : known->front().number;
                             if (n < first || n - first >= static_cast<std::int64_t>(known->size()))
                                 return std::nullopt;
                             return (*known)[static_cast<std::size_t>(n - first)];
                         });
        SearchJob job(request, matcher.value(), Source(), std::move(blocks), allWritten);
        QEventLoop loop;
        QObject::connect(&job, &SearchJob::progressed, [&](const SearchBatch &batch) {
            for (const BlockRows &rows : batch.rows)
                run.rows.Append(rows);
            for (const BlockRows &rows : batch.rows)
                for (const std::uint64_t at : rows.rows) {
                    if (!readRows)
                        break;
                    const Result<Hit> hit = reader.Read(HitRows::Row{rows.block, at});
                    EXPECT_TRUE(hit.ok());
                    if (hit.ok())
                        run.hits.push_back(hit.value());
                }
            run.marked.insert(run.marked.end(), batch.blocksWithHits.begin(),
                              batch.blocksWithHits.end());
        });
        QObject::connect(&job, &SearchJob::blockFailed, [&](qint64 block, const Error &why) {
            run.failed.emplace_back(block, why.reason);
        });
        QObject::connect(&job, &SearchJob::wrapped, [&] { run.wrapped = true; });
        QObject::connect(&job, &SearchJob::finished, [&](const SearchSummary &summary) {
            run.summary = summary;
            loop.quit();
        });
        QTimer::singleShot(300000, &loop, &QEventLoop::quit); // a guard against a hang only
        job.Start();
        if (started)
            started(job);
        loop.exec();
        return run;
    }

    // Saves the lines of `rows` to `target`; what the job told at its end.
    SaveSummary Save(const QString &pattern, SearchOptions options, const HitRows &rows,
                     const std::vector<BlockEntry> &blocks, const QString &target)
    {
        const Result<Matcher> matcher = Matcher::Create(pattern, options);
        EXPECT_TRUE(matcher.ok());
        SaveSummary told;
        SaveResultsJob job(Source(), matcher.value(), blocks, rows, target);
        QEventLoop loop;
        QObject::connect(&job, &SaveResultsJob::finished, [&](const SaveSummary &summary) {
            told = summary;
            loop.quit();
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit); // a guard against a hang only
        job.Start();
        loop.exec();
        return told;
    }

    // What a plain search of the whole decoded file finds.
    std::vector<Expected> Reference(const QByteArray &bytes, const QString &pattern,
                                    Qt::CaseSensitivity cs) const
    {
        std::vector<Expected> found;
        const QString text = DecodeText(bytes, m_encoding);
        const QByteArray bom = ByteOrderMark(m_encoding);
        std::int64_t lineOffset = bytes.startsWith(bom) && !bom.isEmpty() ? bom.size() : 0;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            for (qsizetype at = line.indexOf(pattern, 0, cs); at >= 0;
                 at = line.indexOf(pattern, at + pattern.size(), cs))
                found.push_back(Expected{
                    i + 1, lineOffset + EncodeText(line.left(at), m_encoding).size(), line, at});
            lineOffset += EncodeText(line + QLatin1Char('\n'), m_encoding).size();
        }
        return found;
    }

    QString m_source;
    QByteArray m_encoding;
    QByteArray m_wholeText; // a text searched whole (block 0), when not null
    // How far a line is read past a block: small, a long line need not be long.
    std::int64_t m_lineReach = SearchSource{}.lineReach;
};
