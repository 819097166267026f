// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/document.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/numbers.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/block_reader.h"
#include "block_store/follow_file.h"
#include "block_store/follow_job.h"
#include "block_store/measure.h"
#include "block_store/split_file.h"
#include "block_store/split_job.h"
#include "document/line_place.h"
#include "search/block_search.h"
#include "search/hit_rows.h"
#include "search/matcher.h"
#include "search/row_reader.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "text/byte_source.h"
#include "text/file_io.h"
#include "text/file_kind.h"
#include "text/line_ends.h"
#include "text/looks_binary.h"
#include "text/memory.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"
#include "unpack/packing.h"
#include "unpack/unpack_start.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The part of a compressed file's text its encoding is told by, and whether
// it looks binary.
constexpr std::int64_t PackedEncodingSampleSize = std::int64_t{64} * 1024;
static_assert(PackedEncodingSampleSize >= BinarySampleSize);

// Whether a text of `length` bytes is read whole rather than cut into blocks:
// it comes to less than one and a half blocks.
bool ReadsWhole(std::int64_t length, std::int32_t blockSizeKB)
{
    return RoundHalfEven(static_cast<double>(length) / blockSizeKB / 1024.0) <= 1;
}

} // namespace

Document::Document(SplitEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_record(m_env.tempDir)
{
}

Document::~Document()
{
    // The jobs wait for their threads here, before the index and the record go.
    m_follow.reset();
    m_saving.reset();
    m_searchOn.reset();
    m_search.reset();
    m_split.reset();
    WaitReleased();
}

Result<Document::Layout> Document::Open(const QString &path, std::int32_t blockSizeKB,
                                        const ShowAnyway &showAnyway)
{
    Forget();
    // The last file's blocks would only take space. They go on a thread of
    // their own: thousands of blocks the disk holds by now take seconds to
    // unlink. The next split claims its names once they are gone.
    WaitReleased();
    m_released = std::async(std::launch::async, [this] { m_record.Release(); }).share();
    BlockIdentity source;
    const Result<std::int64_t> length = MeasureFile(path, &source);
    if (!length.ok())
        return length.error();
    Result<QByteArray> start = ReadFileStart(path, EncodingSampleSize);
    if (!start.ok())
        return start.error();
    const Packing packing = PackingOf(start.value());
    if (const Result<void> text = CheckNotArchive(packing); !text)
        return text.error();
    std::shared_ptr<UnpackStart> unpacking;
    if (IsCompressed(packing)) {
        // The encoding is the text's, so it is told by the text's first
        // bytes; their unpacking goes on in the background from there. A
        // smaller sample than a plain file's: unpacking it holds up the
        // window (bzip2 takes some 60 ms for 1 MiB, 10 ms for this).
        Result<std::shared_ptr<UnpackStart>> begun =
            StartUnpacking(path, packing, PackedEncodingSampleSize);
        if (!begun.ok())
            return begun.error();
        unpacking = begun.value();
        start = unpacking->text;
        if (const Result<void> text = CheckNotArchive(PackingOf(start.value()), packing); !text)
            return text.error();
    }
    FileKind kind = FileKinds::System().NotTextOf(start.value());
    if (kind.namedNotText() && showAnyway && !showAnyway(kind))
        return Layout::Declined;
    m_kind = std::move(kind);
    m_path = path;
    m_encoding = DetectEncoding(start.value());
    // A compressed file's: the text's first 64 KiB, unpacked to tell its encoding.
    m_looksBinary = LooksBinary(start.value(), LineUnitOf(m_encoding));
    m_packing = packing;
    m_blockSizeKB = blockSizeKB;
    m_source = source;
    if (IsCompressed(packing)) {
        m_packedLength = length.value();
        m_layout = Layout::Blocks;
        m_layoutPending = true;
    } else {
        m_length = length.value();
        m_layout = ReadsWhole(m_length, blockSizeKB) ? Layout::Whole : Layout::Blocks;
        if (m_layout == Layout::Whole)
            return m_layout;
    }

    StartSplit(std::move(unpacking));
    return m_layout;
}

void Document::StartSplit(std::shared_ptr<UnpackStart> unpacking, std::vector<BlockEntry> keep)
{
    const QString path = m_path;
    m_split = std::make_unique<SplitJob>(path, m_blockSizeKB, m_env, LineUnitOf(m_encoding),
                                         std::move(unpacking));
    m_split->onBlockWritten = m_blockWritten;
    if (!keep.empty()) { // cut again: under the names claimed for the blocks kept
        if (!m_prefix)
            m_prefix = std::make_shared<BlockPrefix>(BlockNamePrefix(path));
        m_split->claim = [prefix = m_prefix] { return Result<QByteArray>(prefix->Get()); };
        m_split->keep = std::move(keep);
    } else {
        // The names are told to the readers as soon as they are claimed, before any block is.
        m_prefix = std::make_shared<BlockPrefix>(BlockNamePrefix(path));
        // The job is stopped (its thread joined) before the record is used elsewhere.
        m_split->claim = [this, path, prefix = m_prefix, released = m_released] {
            if (released.valid())
                released.wait();
            Result<QByteArray> claimed = m_record.Claim(path);
            if (claimed.ok())
                prefix->Set(claimed.value());
            return claimed;
        };
    }
    connect(m_split.get(), &SplitJob::started, this, &Document::SplitBegan);
    connect(m_split.get(), &SplitJob::blocksReady, this, &Document::BlocksWritten);
    connect(m_split.get(), &SplitJob::progress, this, &Document::splitProgressed);
    connect(m_split.get(), &SplitJob::finished, this, &Document::SplitEnded);
    m_split->Start();
}

Result<void> Document::ChooseEncoding(const QByteArray &encoding)
{
    if (!isOpen() || encoding == m_encoding)
        return {};
    const bool recount = !whole() && LineUnitOf(encoding) != LineUnitOf(m_encoding);
    if (recount) {
        const QString why = m_packing != Packing::None
                                ? QStringLiteral("压缩文件不能改用这种编码,请解压后再打开")
                            : m_followWanted ? QStringLiteral("正在跟随文件,请先按 Ctrl+T 停止跟随")
                            : splitting() ? QStringLiteral("文件还在分块,请等分块完成")
                                          : QString();
        if (!why.isEmpty())
            return Error{0, why, ErrorKind::Invalid};
    }
    StopSearch();
    StopSearchingOn();
    StopSaving();
    m_encoding = encoding;
    if (m_packing == Packing::None) // read in the units of the encoding chosen
        if (const Result<QByteArray> start = ReadFileStart(m_path, EncodingSampleSize); start.ok())
            m_looksBinary = LooksBinary(start.value(), LineUnitOf(m_encoding));
    emit encodingChosen(encoding);
    if (recount)
        CutAgainFrom(1);
    return {};
}

void Document::CutAgainFrom(std::int64_t number)
{
    if (!isOpen() || whole() || splitting() || m_followWanted || number < 1 ||
        number > m_index.Count())
        return;
    StopSearch();
    StopSearchingOn();
    StopSaving();
    std::vector<BlockEntry> keep(m_index.entries().begin(),
                                 m_index.entries().begin() + (number - 1));
    m_blocksBefore = std::max(m_blocksBefore, m_index.Count());
    m_index.Clear();
    for (const BlockEntry &block : keep)
        m_index.Append(block);
    emit cutAgain(number);
    StartSplit(nullptr, std::move(keep));
}

void Document::Forget()
{
    StopSearch(); // and its hits, the last file's, go with it
    StopSearchingOn();
    StopSaving();
    StopSplit();
    m_follow.reset();
    m_followWanted = false;
    m_source = {};
    m_blockSizeKB = 0;
    m_index.Clear();
    m_wholeText.clear();
    m_path.clear();
    m_prefix.reset();
    m_length = 0;
    m_encoding.clear();
    m_looksBinary = false;
    m_kind = {};
    m_packing = Packing::None;
    m_packedLength = 0;
    m_layoutPending = false;
    m_shown = 0;
    m_blocksBefore = 0;
}

void Document::Close()
{
    Forget();
    WaitReleased();
    m_record.Clear();
}

void Document::WaitReleased()
{
    if (m_released.valid())
        m_released.wait();
    m_released = {};
}

void Document::StopSplit()
{
    // Waits for the thread: no block of the stopped file is written after this.
    m_split.reset();
}

bool Document::splitting() const
{
    return m_split && m_split->running();
}

QByteArray Document::Prefix() const
{
    return m_prefix ? m_prefix->Get() : BlockNamePrefix(m_path);
}

QString Document::BlockPath(std::int64_t number) const
{
    return PrefixedBlockPath(m_env.tempDir, Prefix(), number);
}

void Document::SplitBegan(qint64 length)
{
    m_layoutPending = false;
    if (m_packing == Packing::None)
        m_length = length; // a followed file may have grown since it was measured
    emit splitStarted(length);
}

void Document::BlocksWritten(const std::vector<BlockEntry> &blocks)
{
    for (const BlockEntry &block : blocks) {
        m_index.Append(block);
        m_record.Add(Prefix(), block);
    }
    if (m_layoutPending)
        return; // perhaps a text to read whole, not blocks
    if (m_search)
        m_search->AddBlocks(blocks);
    emit blocksReady(blocks);
}

void Document::SplitEnded(const SplitOutcome &outcome)
{
    // The job is done; it goes once this signal has been delivered.
    m_split.release()->deleteLater();
    if (m_packing != Packing::None)
        m_length = m_index.Bytes(); // the text, as far as it was unpacked
    if (m_layoutPending && outcome.whole) {
        m_layout = Layout::Whole;
        if (StopSearch()) { // it was waiting for blocks: told as stopped
            SearchSummary stopped;
            stopped.stopped = true;
            emit searchFinished(stopped);
        }
        m_wholeText = m_index.entries();
        m_index.Clear();
    }
    m_layoutPending = false;
    if (m_search)
        m_search->BlocksEnded();
    if (m_blocksBefore > 0) { // cut again: blocks past the new last are no longer the file's
        for (std::int64_t n = m_index.Count() + 1; n <= m_blocksBefore; ++n)
            ::unlink(NativePath(BlockPath(n)).constData());
        m_blocksBefore = 0;
        m_source = outcome.source;
    }
    if (m_followWanted) {
        if (outcome.failure == SplitFailure::Shrunk) {
            m_followWanted = false;
            emit followEnded(FollowOutcome{FollowEnd::Truncated, 0, {}});
            return;
        }
        m_source = outcome.source; // the very file split: it may have been rotated since
        m_followWanted = outcome.ok();
    }
    emit splitFinished(outcome);
    if (m_followWanted && !m_follow)
        StartFollowing();
}

Result<void> Document::Follow(bool on)
{
    if (!on) {
        m_follow.reset();
        m_followWanted = false;
        return {};
    }
    if (!isOpen())
        return Error{0, QStringLiteral("没有打开的文件"), ErrorKind::Invalid};
    if (m_packing != Packing::None)
        return Error{0, QStringLiteral("压缩文件不能跟随"), ErrorKind::Invalid};
    m_followWanted = true;
    if (!m_follow && !splitting())
        StartFollowing();
    return {};
}

void Document::StartFollowing()
{
    FollowStart start;
    start.path = m_path;
    start.source = m_source;
    start.blockSizeKB = m_blockSizeKB;
    start.prefix = Prefix();
    if (whole()) {
        start.whole = true;
        start.length = m_length;
        // The longest text still read whole: one and a half blocks, less a byte.
        start.wholeLimit = std::int64_t{m_blockSizeKB} * 1024 * 3 / 2 - 1;
    } else {
        start.length = m_index.Bytes();
        if (m_index.Count() > 0) {
            start.last = m_index.Block(m_index.Count());
            // Appends go into it from now on, perhaps while it is read.
            start.last.growing = true;
            m_index.Put(start.last);
        }
    }
    m_follow = std::make_unique<FollowJob>(start, m_env, LineUnitOf(m_encoding));
    connect(m_follow.get(), &FollowJob::blocksGrew, this, &Document::BlocksGrew);
    connect(m_follow.get(), &FollowJob::appended, this, [this](const QByteArray &bytes) {
        m_length += bytes.size();
        emit textGrew(bytes);
    });
    connect(m_follow.get(), &FollowJob::news, this, &Document::followNews);
    connect(m_follow.get(), &FollowJob::finished, this, &Document::FollowEnded);
    m_follow->Start();
}

void Document::BlocksGrew(const std::vector<BlockEntry> &blocks)
{
    for (const BlockEntry &block : blocks) {
        if (block.number > m_index.Count())
            m_record.Add(Prefix(), block);
        m_index.Put(block);
    }
    m_length = std::max(m_length, m_index.Bytes());
    // A search goes through the blocks as they were when it began (or as
    // the split wrote them), never part of a block that grew meanwhile:
    // what is appended is searched by a search of its own (SearchOn).
    emit blocksGrew(blocks);
}

void Document::FollowEnded(const FollowOutcome &outcome)
{
    // The job is done; it goes once this signal has been delivered.
    m_follow.release()->deleteLater();
    if (outcome.end == FollowEnd::Outgrown && whole()) {
        // Too long now to read whole: cut into blocks from its start, with
        // all it holds by then, and followed on in them once they are written.
        if (StopSearch()) {
            SearchSummary stopped;
            stopped.stopped = true;
            emit searchFinished(stopped);
        }
        m_layout = Layout::Blocks;
        StartSplit(nullptr);
        emit becameBlocks();
        return;
    }
    m_followWanted = false;
    emit followEnded(outcome);
}

Result<BlockText> Document::ReadBlock(std::int64_t number) const
{
    if (number < 1 || number > m_index.Count())
        return Error{0, QStringLiteral("没有第 %1 块").arg(number), ErrorKind::Invalid};
    const BlockEntry &entry = m_index.Block(number);
    // Before anything is read: a block too big to show is refused, never a crash.
    if (const Result<void> fits = CheckTextFitsInMemory(entry.length); !fits)
        return fits.error();
    const Result<BlockFiles> files = BlockFiles::Open(m_env.tempDir, Prefix());
    if (!files.ok())
        return files.error();
    BlockText text;
    text.hints.encoding = m_encoding;
    if (number > 1)
        text.hints.leadIn = files.value().LeadIn(m_index.Block(number - 1),
                                                 [encoding = m_encoding](QByteArrayView tail) {
                                                     return LeadInIsEnough(tail, encoding);
                                                 });
    text.source = ByteSource{entry.length, [blocks = files.value(), entry](
                                               std::int64_t offset, char *to, std::int64_t size) {
                                 return blocks.Read(entry, offset, to, size);
                             }};
    return text;
}

Result<BlockText> Document::ReadWholeText() const
{
    if (!whole() || m_packing == Packing::None)
        return Error{0, QStringLiteral("没有可以整体读取的解压文本"), ErrorKind::Invalid};
    if (const Result<void> fits = CheckTextFitsInMemory(m_length); !fits)
        return fits.error();
    const Result<BlockFiles> files = BlockFiles::Open(m_env.tempDir, Prefix());
    if (!files.ok())
        return files.error();
    BlockText text;
    text.hints.encoding = m_encoding;
    text.source = ByteSource{
        m_length,
        [blocks = files.value(), entries = m_wholeText](std::int64_t offset, char *to,
                                                        std::int64_t size) -> Result<void> {
            // The blocks one after another, each read for its part of the range.
            for (const BlockEntry &entry : entries) {
                const std::int64_t end = entry.offset + entry.length;
                if (size == 0 || offset >= end)
                    continue;
                const std::int64_t take = std::min(size, end - offset);
                if (const Result<void> read = blocks.Read(entry, offset - entry.offset, to, take);
                    !read)
                    return read;
                offset += take;
                to += take;
                size -= take;
            }
            return {};
        }};
    return text;
}

Result<QByteArray> Document::ReadWholeFile() const
{
    if (!whole() || m_packing != Packing::None)
        return Error{0, QStringLiteral("没有可以整体读取的文件"), ErrorKind::Invalid};
    if (const Result<void> fits = CheckTextFitsInMemory(m_length); !fits)
        return fits.error();
    return ReadFileStart(m_path, static_cast<qsizetype>(m_length));
}

Result<QByteArray> Document::ReadWholeBytes() const
{
    if (m_packing == Packing::None)
        return ReadWholeFile();
    const Result<BlockText> text = ReadWholeText();
    if (!text.ok())
        return text.error();
    const ByteSource &source = text.value().source;
    QByteArray bytes(static_cast<qsizetype>(source.size), Qt::Uninitialized);
    if (const Result<void> read = source.read(0, bytes.data(), source.size); !read)
        return read.error();
    return bytes;
}

bool Document::BlockEndsWithLineEnd(const BlockEntry &entry) const
{
    const LineUnit unit = LineUnitOf(m_encoding);
    const std::int64_t size = std::min<std::int64_t>(unit == LineUnit::Byte ? 1 : 2, entry.length);
    const Result<BlockFiles> files = BlockFiles::Open(m_env.tempDir, Prefix());
    char last[2] = {};
    return files.ok() && files.value().Read(entry, entry.length - size, last, size) &&
           EndsWithLineEnd(last, size, unit);
}

std::int64_t Document::LineCount() const
{
    const std::int64_t ends = m_index.LineEnds();
    if (splitting() || m_index.Count() == 0)
        return ends; // every one of them is whole
    return BlockEndsWithLineEnd(m_index.Block(m_index.Count())) ? ends : ends + 1;
}

LinePlace Document::PlaceOfLine(std::int64_t number) const
{
    return tolvane::PlaceOfLine(m_index, number,
                                [this](const BlockEntry &e) { return BlockEndsWithLineEnd(e); });
}

SearchSource Document::SourceFor(const QByteArray &wholeText) const
{
    if (whole())
        return SearchSource{m_env.tempDir, m_path, m_encoding, true, wholeText, m_prefix};
    return SearchSource{m_env.tempDir, m_path, m_encoding, false, {}, m_prefix};
}

std::unique_ptr<RowReader> Document::ReadRows(const Matcher &matcher,
                                              const QByteArray &wholeText) const
{
    const bool isWhole = whole();
    const qsizetype wholeSize = wholeText.size();
    return std::make_unique<RowReader>(
        SourceFor(wholeText), matcher,
        [this, isWhole, wholeSize](std::int64_t number) -> std::optional<BlockEntry> {
            if (isWhole)
                return number == 0 ? std::optional(WholeTextEntry(wholeSize)) : std::nullopt;
            if (number < 1 || number > m_index.Count())
                return std::nullopt;
            return m_index.Block(number);
        });
}

SaveResultsJob *Document::SaveRows(const Matcher &matcher, const QByteArray &wholeText,
                                   HitRows rows, const QString &target)
{
    StopSaving();
    m_saving = std::make_unique<SaveResultsJob>(
        SourceFor(wholeText), matcher, whole() ? std::vector<BlockEntry>{} : m_index.entries(),
        std::move(rows), target);
    m_saving->Start();
    return m_saving.get();
}

void Document::StopSaving()
{
    m_saving.reset(); // waits for its thread; the target stays as it was
}

void Document::StartSearch(const SearchRequest &request, const Matcher &matcher,
                           const QByteArray &wholeText)
{
    StopSearch();
    SearchSource source = SourceFor(wholeText);
    std::vector<BlockEntry> blocks = m_index.entries();
    bool allWritten = !splitting();
    if (whole()) {
        blocks = {WholeTextEntry(wholeText.size())};
        allWritten = true;
    }
    m_search = std::make_unique<SearchJob>(request, matcher, std::move(source), std::move(blocks),
                                           allWritten);
    connect(m_search.get(), &SearchJob::progressed, this, &Document::searchProgressed);
    connect(m_search.get(), &SearchJob::blockFailed, this, &Document::searchBlockFailed);
    connect(m_search.get(), &SearchJob::wrapped, this, &Document::searchWrapped);
    connect(m_search.get(), &SearchJob::waiting, this, &Document::searchWaiting);
    connect(m_search.get(), &SearchJob::finished, this, &Document::searchFinished);
    m_search->Start();
}

SearchJob *Document::SearchOn(const SearchRequest &request, const Matcher &matcher,
                              const QByteArray &wholeText)
{
    StopSearchingOn();
    std::vector<BlockEntry> blocks =
        whole() ? std::vector<BlockEntry>{WholeTextEntry(wholeText.size())} : m_index.entries();
    m_searchOn = std::make_unique<SearchJob>(request, matcher, SourceFor(wholeText),
                                             std::move(blocks), true, this);
    m_searchOn->Start();
    return m_searchOn.get();
}

void Document::StopSearchingOn()
{
    if (!m_searchOn)
        return;
    // Perhaps from a slot of its own signal: it goes once that has returned.
    m_searchOn->Stop();
    m_searchOn->disconnect();
    m_searchOn.release()->deleteLater();
}

bool Document::StopSearch()
{
    if (!m_search)
        return false;
    const bool wasRunning = m_search->running();
    m_search.reset(); // waits for its threads
    return wasRunning;
}

bool Document::searching() const
{
    return m_search && m_search->running();
}

} // namespace tolvane
