// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/block_record.h"
#include "block_store/follow_file.h"
#include "block_store/split_file.h"
#include "document/line_place.h"
#include "search/matcher.h"
#include "search/row_reader.h"
#include "search/save_results.h"
#include "search/search_job.h"
#include "text/byte_source.h"
#include "text/file_kind.h"
#include "unpack/packing.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

class FollowJob;
class SplitJob;
struct UnpackStart;

// A block as the view shows it: its bytes, read as they are shown, and what
// reading them as text needs besides.
struct BlockText {
    ByteSource source;
    LoadHints hints;
};

// The opened file: its path, length and encoding (decided once, when it is
// opened), its blocks as they are written, the record that tells other
// windows they are ours, which block is on view, and the search through it.
// No widgets: the window shows what it holds and turns its errors into words.
class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(SplitEnvironment env, QObject *parent = nullptr);
    // Stops the split and the search; the blocks stay until Close().
    ~Document() override;

    // How an opened file is read.
    enum class Layout {
        Whole,   // small enough to read at once: the view reads it from its path
        Blocks,  // cut into blocks of the size given, as they come (blocksReady)
        Declined // not opened: what it is was not to be shown as text
    };
    // Asked by Open about a file libmagic names a kind that is not text
    // (FileKind::namedNotText) before anything of it is shown or cut: whether
    // it is shown as text all the same.
    using ShowAnyway = std::function<bool(const FileKind &kind)>;
    // Forgets what was open and opens `path` with blocks of `blockSizeKB`: a
    // file of at least one and a half blocks is split in the background, a
    // smaller one is read whole. A file that cannot be measured opens nothing,
    // nor does an archive.
    //
    // A compressed file is unpacked into blocks in the background and opens as
    // Blocks; its blocks are told once its text is known to be long enough to
    // cut. A shorter text turns out Whole when the unpacking ends
    // (splitFinished, with whole() then true): ReadWholeText() reads it.
    //
    // A file `showAnyway` refuses opens nothing (Declined); without one, every
    // file opens.
    Result<Layout> Open(const QString &path, std::int32_t blockSizeKB,
                        const ShowAnyway &showAnyway = {});
    // Stops the split and the search and forgets the file; its blocks stay
    // on disk until the next Open or Close.
    void Forget();
    // Forget(), and the blocks this document wrote are removed.
    void Close();

    bool isOpen() const { return !m_path.isEmpty(); }
    const QString &path() const { return m_path; }
    // Of the text: for a compressed file, as far as it is unpacked.
    std::int64_t length() const { return m_length; }
    // How the file is packed (Packing::None for a plain text), and its own length then.
    Packing packing() const { return m_packing; }
    std::int64_t packedLength() const { return m_packedLength; }
    // The file as it was measured when it was opened (or split, or followed
    // last): a file no longer so was changed by another program.
    const BlockIdentity &measured() const { return m_source; }
    const QByteArray &encoding() const { return m_encoding; }
    // Whether the file looks like a binary file rather than text, told at
    // Open from its first 64 KiB (a compressed file's: of its text), read in
    // its encoding's units (LooksBinary): it opens all the same.
    bool looksBinary() const { return m_looksBinary; }
    // What libmagic calls the file (a compressed file's: its text), told at
    // Open from its first 64 KiB; unknown without libmagic's database.
    const FileKind &kind() const { return m_kind; }
    // A file read whole: it has no blocks.
    bool whole() const { return isOpen() && m_layout == Layout::Whole; }
    bool splitting() const;
    // The blocks written so far.
    const BlockIndex &index() const { return m_index; }
    // Where block `number` is on disk: under the names claimed for it, which
    // are the file's usual ones unless another window has those.
    QString BlockPath(std::int64_t number) const;

    // The block on view (from 1); 0 when none is.
    std::int64_t shown() const { return m_shown; }
    void setShown(std::int64_t number) { m_shown = number; }

    // Block `number` (from 1) as the view shows it; why not, when it cannot
    // be read (or would not fit in memory as text).
    Result<BlockText> ReadBlock(std::int64_t number) const;
    // The whole text of a compressed file whose text turned out short enough
    // to read whole (whole() and a packing). A plain file read whole is read
    // from its path.
    Result<BlockText> ReadWholeText() const;
    // A plain file read whole: its bytes, as long as it was measured (a
    // followed file gains the rest through textGrew).
    Result<QByteArray> ReadWholeFile() const;
    // The bytes of a file read whole, plain or unpacked: what a search of it reads.
    Result<QByteArray> ReadWholeBytes() const;
    // The lines in the blocks written so far (all of them once the split has
    // ended). Not for a file read whole: its view counts what it holds.
    std::int64_t LineCount() const;
    // Where line `number` (from 1) of the file starts: its block and its line there.
    LinePlace PlaceOfLine(std::int64_t number) const;

    // Starts a search through the blocks, the ones written and the ones still
    // to come; through `wholeText` (ReadWholeBytes()) for a file read whole.
    // A search running is stopped first.
    void StartSearch(const SearchRequest &request, const Matcher &matcher,
                     const QByteArray &wholeText = {});
    // What a search's rows stand for, read from the blocks (from
    // `wholeText`, the bytes searched, for a file read whole).
    std::unique_ptr<RowReader> ReadRows(const Matcher &matcher, const QByteArray &wholeText) const;
    // Saves the lines of `rows` to `target` in the background; the job
    // stops when the file is closed or another is opened.
    SaveResultsJob *SaveRows(const Matcher &matcher, const QByteArray &wholeText, HitRows rows,
                             const QString &target);
    void StopSaving();
    // Stops the search and waits for its threads; false when none was running.
    bool StopSearch();
    bool searching() const;
    // A search of every hit from `request.from` on, beside the one above: a
    // list goes on over what a followed file gained since it was searched.
    // It goes through the blocks as they are now, or through `wholeText`
    // for a file read whole. The one before is stopped, and told no more.
    SearchJob *SearchOn(const SearchRequest &request, const Matcher &matcher,
                        const QByteArray &wholeText = {});
    void StopSearchingOn();

    // Reads the text in `encoding` from now on (search, go to line, saving
    // results, following, blocks read), as if it had been detected. One that
    // counts line ends in other units (UTF-16 against a byte encoding) has the
    // blocks cut again to count them (CutAgainFrom(1)): refused while a
    // split runs, while following, and for a compressed file.
    Result<void> ChooseEncoding(const QByteArray &encoding);

    // The file changed from block `number` on (an edited block was written
    // back into it): the blocks before it stand; it and the ones after are
    // cut again from the file as it is now, in the background, as a split
    // (splitStarted, blocksReady, splitFinished). A search or a saving of
    // its results stops: they were of the old content. Not while a split
    // runs or the file is followed.
    void CutAgainFrom(std::int64_t number);

    // Following: what the file gains as it is written goes into its blocks
    // (blocksGrew), or is handed over for a file read whole (textGrew); what
    // becomes of its name is told (followNews). A file being split is followed
    // from the end of its split. Off when a file is opened; a compressed file
    // cannot be followed.
    Result<void> Follow(bool on);
    bool following() const { return m_followWanted; }

    // For tests: runs on the splitting thread as each block is written,
    // before the document hears of it.
    void setBlockWrittenHook(std::function<void(const BlockEntry &)> hook)
    {
        m_blockWritten = std::move(hook);
    }

signals:
    // The split measured the file and begins to write blocks.
    void splitStarted(qint64 length);
    // Blocks written, already in index().
    void blocksReady(const std::vector<BlockEntry> &blocks);
    void splitProgressed(qint64 done, qint64 total);
    // A split of a followed file that finds the file cut short ends with
    // followEnded (Truncated) instead.
    void splitFinished(const SplitOutcome &outcome);

    // Blocks of a followed file that grew or began, already in index(), in
    // order: the last block, longer, and new ones after it.
    void blocksGrew(const std::vector<BlockEntry> &blocks);
    // Bytes a followed file read whole gained; length() counts them.
    void textGrew(const QByteArray &bytes);
    void followNews(FollowNews news, const tolvane::Error &error);
    // Following ended by itself and is off: the file was cut short or
    // replaced under its name (it is to be opened afresh), it outgrew being
    // read whole, or it could not go on (the outcome says why).
    void followEnded(const FollowOutcome &outcome);
    // A followed file read whole grew past one and a half blocks: it is cut
    // into blocks now (splitStarted, blocksReady, splitFinished follow) and
    // followed on in them.
    void becameBlocks();

    // Blocks from `number` on are cut again: what was found in them is gone.
    void cutAgain(qint64 number);
    // The text is read in another encoding: what was found in it is gone.
    void encodingChosen(const QByteArray &encoding);

    void searchProgressed(const SearchBatch &batch);
    void searchBlockFailed(qint64 block, const tolvane::Error &error);
    void searchWrapped();
    void searchWaiting(qint64 block);
    void searchFinished(const SearchSummary &summary);

private:
    // Until the last file's blocks are removed.
    void WaitReleased();
    SearchSource SourceFor(const QByteArray &wholeText) const;
    QByteArray Prefix() const;
    void StopSplit();
    void StartSplit(std::shared_ptr<UnpackStart> unpacking, std::vector<BlockEntry> keep = {});
    void SplitBegan(qint64 length);
    void BlocksWritten(const std::vector<BlockEntry> &blocks);
    void SplitEnded(const SplitOutcome &outcome);
    bool BlockEndsWithLineEnd(const BlockEntry &entry) const;
    void StartFollowing();
    void BlocksGrew(const std::vector<BlockEntry> &blocks);
    void FollowEnded(const FollowOutcome &outcome);

    const SplitEnvironment m_env;
    QString m_path;
    std::int64_t m_length = 0;
    QByteArray m_encoding;
    bool m_looksBinary = false;
    FileKind m_kind;
    Layout m_layout = Layout::Whole;
    Packing m_packing = Packing::None;
    std::int64_t m_packedLength = 0;
    // A compressed file's blocks are kept from the window until its text is
    // known to be long enough to cut.
    bool m_layoutPending = false;
    BlockIndex m_index;
    // A compressed file's short text, read whole: the blocks that hold it.
    // They are not blocks to show, so they are not in the index.
    std::vector<BlockEntry> m_wholeText;
    BlockRecord m_record;
    // The last file's blocks being removed, on a thread of its own; nothing
    // else uses the record until they are.
    std::shared_future<void> m_released;
    // Of the blocks' names, from the split on; shared with the splitting
    // thread, which tells it once the names are claimed, and with searches.
    std::shared_ptr<BlockPrefix> m_prefix;
    std::int64_t m_shown = 0;
    // Blocks there were before they were cut again: those past the new last go.
    std::int64_t m_blocksBefore = 0;
    std::unique_ptr<SplitJob> m_split;
    std::unique_ptr<SearchJob> m_search;
    std::unique_ptr<SearchJob> m_searchOn;
    std::unique_ptr<SaveResultsJob> m_saving;
    std::int32_t m_blockSizeKB = 0;
    BlockIdentity m_source; // the file the text was taken from
    bool m_followWanted = false;
    std::unique_ptr<FollowJob> m_follow;
    std::function<void(const BlockEntry &)> m_blockWritten;
};

} // namespace tolvane
