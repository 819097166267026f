// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_index.h"
#include "block_store/block_names.h"
#include "block_store/block_reader.h"
#include "block_store/follow_file.h"
#include "block_store/free_space.h"
#include "block_store/split_file.h"
#include "rotated_writer.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Passed as the block size in KB to SplitFile and FollowStart, so each block holds 1024 bytes; the
// checks below multiply by 1024 to find where each block begins.
constexpr std::int32_t KB = 1; // blocks of 1 KB: a few bytes cross block edges

// Lines of varied length, with CRLF, lone CR and UTF-8 among them, as logs have.
QByteArray LogText(int lines, int seed = 0)
{
    // The same `lines` and `seed` always give the same bytes, and a `seed` of 60 carries on the
    // numbering where LogText(60) stopped, so appended text reads as the same log going on.
    QByteArray text;
    for (int i = seed; i < seed + lines; ++i) {
        // Each line carries i % 37 'x' bytes, so line lengths vary from 0 to 36 extra bytes and
        // line ends fall at shifting places across block edges.
        text += "12-13 17:" + QByteArray::number(i % 60) + " 用户 " +
                QByteArray::number(i * 7919 % 100003) + QByteArray(i % 37, 'x');
        // CRLF wins when both tests hold: i = 0 and i = 55 end in "\r\n", i = 11 ends in a lone
        // "\r", and i = 1 ends in "\n".
        text += i % 5 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n";
    }
    return text;
}

// Line ends counted by Qt's decoder: a UTF-16 text's from its whole
// units (a byte cut off at the end is no line end yet).
std::int64_t LineEndsIn(const QByteArray &bytes, LineUnit unit)
{
    // For byte text only LF is counted, so a lone CR ends no line here and a CRLF counts once.
    if (unit == LineUnit::Byte)
        return bytes.count('\n');
    QStringDecoder decode(unit == LineUnit::Utf16LE ? QStringDecoder::Utf16LE
                                                    : QStringDecoder::Utf16BE);
    // An odd last byte is dropped before decoding: 5 bytes decode as 4. A fresh decoder for each
    // call means no held-back byte from one count can leak into the next.
    return QString(decode(bytes.left(bytes.size() / 2 * 2))).count(u'\n');
}

// Each call opens the file for append, writes once at its end and closes it when `out` goes out of
// scope; a failed ASSERT returns from this helper only.
void Append(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// FollowFile on a thread of its own, as the window's job runs it, and what it told.
class Following {
public:
    // Everything FollowFile needs to begin, plus the blocks the split reported, which seed the
    // index before the thread starts.
    struct Start {
        FollowStart follow;
        std::vector<BlockEntry> blocks; // as the split told them
        LineUnit unit = LineUnit::Byte;
    };

    // The eventfd starts at zero; its descriptor goes to FollowFile through the observer so that
    // Stop can wake the follower while it waits.
    Following(Start start, SplitEnvironment env)
        : m_start(std::move(start)), m_env(std::move(env)), m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        // Points at the flag Stop sets before it writes to the eventfd, so a woken follower finds
        // it already set.
        m_observer.stop = &m_stop;
        m_observer.wake = m_wake;
        // Called on the follower's thread. Blocks told go in through Put, which the checks rely on
        // to take a block already held, as the last block is when it grows.
        m_observer.blocks = [this](const std::vector<BlockEntry> &blocks) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const BlockEntry &block : blocks)
                m_index.Put(block);
            m_changed.notify_all();
        };
        // Used when the text is followed whole: the raw bytes gained are gathered here instead of
        // becoming blocks.
        m_observer.appended = [this](const QByteArray &bytes) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_appended += bytes;
            m_changed.notify_all();
        };
        // Only the kind of news is kept, in the order told; the Error is not looked at.
        m_observer.news = [this](FollowNews news, const Error &) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_news.push_back(news);
            m_changed.notify_all();
        };
        // No lock is needed yet: the follower's thread does not exist until the next statement.
        for (const BlockEntry &block : m_start.blocks)
            m_index.Append(block);
        // Started last, once the index is seeded and every callback is set, so the follower never
        // sees a half-built observer.
        m_thread = std::thread([this] {
            const FollowOutcome outcome =
                FollowFile(m_start.follow, m_env, m_start.unit, m_observer);
            // The outcome is stored under the lock and announced, so a Wait* helper that is
            // waiting returns as soon as following ends.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcome = outcome;
            m_changed.notify_all();
        });
    }
    // Stopping here means the thread never outlives the members it uses, even when a failed ASSERT
    // leaves the test early.
    ~Following() { Stop(); }

private:
    // Waits until `done` holds of what was told; false after ten seconds.
    bool WaitFor(const std::function<bool()> &done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked under the lock before each wait and after each wake; false
        // comes back only if it still fails after ten seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(10), done);
    }

public:
    bool WaitForBytes(std::int64_t bytes)
    {
        // Waits for at least `bytes` or for following to end, then asks for equality: more bytes
        // than written, or an end short of them, both fail.
        return WaitFor([&] { return m_index.Bytes() >= bytes || m_outcome.has_value(); }) &&
               m_index.Bytes() == bytes;
    }
    // Until some of what the file gained was taken: following has it open.
    bool WaitForGrowth()
    {
        // Bytes past the starting length in the index (split following) or any appended bytes
        // (whole following) show the follower has opened and read the file.
        return WaitFor(
            [&] { return m_index.Bytes() > m_start.follow.length || !m_appended.isEmpty(); });
    }
    bool WaitForNews(std::size_t count)
    {
        return WaitFor([&] { return m_news.size() >= count; });
    }
    bool WaitForAppended(qsizetype size)
    {
        // As with WaitForBytes, reaching `size` is not enough: more bytes than that fail too.
        return WaitFor([&] { return m_appended.size() >= size; }) && m_appended.size() == size;
    }
    bool WaitForNewsOf(FollowNews news)
    {
        // True once news of this kind was told anywhere in the list, whatever else came before or
        // after it.
        return WaitFor(
            [&] { return std::find(m_news.begin(), m_news.end(), news) != m_news.end(); });
    }
    // Checks without waiting whether FollowFile has returned.
    bool ended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcome.has_value();
    }
    // Holds an empty optional when following has not ended within the ten seconds.
    std::optional<FollowOutcome> WaitForEnd()
    {
        WaitFor([&] { return m_outcome.has_value(); });
        return m_outcome;
    }
    // Safe to call twice: the test's own call and then the destructor's.
    FollowOutcome Stop()
    {
        m_stop = true;
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        // Setting m_wake to -1 afterwards keeps the second call from closing the descriptor again.
        if (m_wake >= 0)
            ::close(m_wake);
        m_wake = -1;
        // With no outcome told, a default FollowOutcome comes back.
        return m_outcome.value_or(FollowOutcome{});
    }

    // Returns copies taken under the lock, so the test checks one consistent state while the
    // follower keeps telling.
    BlockIndex index()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_index;
    }
    std::vector<FollowNews> news()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_news;
    }
    QByteArray appended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_appended;
    }

private:
    const Start m_start;
    SplitEnvironment m_env;
    int m_wake;
    std::atomic<bool> m_stop{false};
    FollowObserver m_observer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    BlockIndex m_index;
    QByteArray m_appended;
    std::vector<FollowNews> m_news;
    std::optional<FollowOutcome> m_outcome;
    std::thread m_thread;
};

// Each test works in the scratch folder from dir(), where the source files, the block folder and
// any rotated files live.
class FollowFileTest : public TempTest {
protected:
    // The free-space callback ignores the folder and always answers `freeBytes`; by default 2^50
    // bytes, so space never runs out.
    SplitEnvironment env(std::int64_t freeBytes = std::int64_t{1} << 50) const
    {
        return SplitEnvironment{dir(), [freeBytes](const QString &) { return freeBytes; }};
    }

    // Splits `file` as the window does, and where following it begins.
    Following::Start Split(const QString &file, std::int32_t kb = KB,
                           LineUnit unit = LineUnit::Byte)
    {
        Following::Start start;
        start.unit = unit;
        SplitObserver observer;
        // Blocks are gathered in the order SplitFile reports them; the last one gathered is where
        // following takes over.
        observer.blockReady = [&](const BlockEntry &block) { start.blocks.push_back(block); };
        const SplitOutcome split = SplitFile(file, kb, env(), unit, observer);
        EXPECT_TRUE(split.ok());
        start.follow.path = file;
        // The split's source identity goes to the follower, which compares it with what the name
        // points to; a file replaced after the split is told as Replaced.
        start.follow.source = split.source;
        start.follow.blockSizeKB = kb;
        // Following begins where the last block ends: a block at offset 2048 with 500 bytes gives
        // 2548. An empty split gives 0 and no `last`.
        start.follow.length =
            start.blocks.empty() ? 0 : start.blocks.back().offset + start.blocks.back().length;
        if (!start.blocks.empty())
            start.follow.last = start.blocks.back();
        return start;
    }

    // Where following a text read whole begins: `file` as it is now.
    Following::Start Whole(const QString &file, std::int32_t kb)
    {
        Following::Start start;
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        start.follow.path = file;
        // Device and inode from stat make the identity, with 0 as its third field.
        start.follow.source = BlockIdentity{static_cast<std::uint64_t>(st.st_dev),
                                            static_cast<std::uint64_t>(st.st_ino), 0};
        start.follow.length = st.st_size;
        start.follow.blockSizeKB = kb;
        start.follow.whole = true;
        // The longest length still read whole: for kb = 1, 1024 * 3 / 2 - 1 = 1535, so a 1536th
        // byte outgrows it; for kb = 64 it is 98303.
        start.follow.wholeLimit = std::int64_t{kb} * 1024 * 3 / 2 - 1;
        return start;
    }

    // The blocks on disk, one after another, and the index a split of the
    // file as it is now would make: what following must come to.
    void ExpectAsIfSplitNow(const QString &file, const BlockIndex &followed, std::int32_t kb = KB,
                            LineUnit unit = LineUnit::Byte)
    {
        ExpectAsIfSplit(ReadFile(file), file, followed, kb, unit);
    }
    // The same for `bytes`, the blocks named after `file`.
    void ExpectAsIfSplit(const QByteArray &bytes, const QString &file, const BlockIndex &followed,
                         std::int32_t kb = KB, LineUnit unit = LineUnit::Byte)
    {
        // The block files, joined in index order, must be exactly the file's bytes: nothing lost,
        // doubled or reordered.
        QByteArray blocks;
        for (const BlockEntry &block : followed.entries())
            blocks += ReadFile(BlockPath(dir(), file, block.number));
        ASSERT_EQ(blocks.size(), bytes.size());
        EXPECT_TRUE(blocks == bytes) << "the blocks are not the file's bytes";
        const std::int64_t blockBytes = std::int64_t{kb} * 1024;
        // The count must match a fresh split's, e.g. 2500 bytes at 1 KB make 3 blocks of 1024,
        // 1024 and 452.
        ASSERT_EQ(followed.Count(), BlockCount(bytes.size(), blockBytes));
        std::int64_t lines = 0;
        for (const BlockEntry &block : followed.entries()) {
            SCOPED_TRACE(block.number);
            // Block n covers bytes (n - 1) * blockBytes up to the next edge; mid trims the last
            // block to what is left.
            const QByteArray part = bytes.mid((block.number - 1) * blockBytes, blockBytes);
            EXPECT_EQ(block.offset, (block.number - 1) * blockBytes);
            EXPECT_EQ(block.length, part.size());
            EXPECT_EQ(block.lineEnds, LineEndsIn(part, unit));
            // linesBefore must be the running sum of line ends in all earlier blocks, as a split
            // would count them.
            EXPECT_EQ(block.linesBefore, lines);
            lines += LineEndsIn(part, unit);
        }
        EXPECT_EQ(followed.LineEnds(), LineEndsIn(bytes, unit));
    }
};

} // namespace

TEST_F(FollowFileTest, AppendedBytesBecomeBlocksAsIfTheFileHadBeenSplitWithThem)
{
    const QString file = path(QStringLiteral("app.log"));
    // 60 lines leave the last block short, so the first appends grow it before any new block is
    // begun.
    WriteFile(file, LogText(60)); // a short last block
    Following following(Split(file), env());
    // Appends as writers make them: a line; bytes that end in the middle of
    // a character, of a CR LF, exactly at a block's end; several blocks at once.
    const QByteArray utf8 = "结束\r\n";
    std::int64_t length = QFileInfo(file).size();
    const QByteArray appends[] = {
        "one more line\n",
        utf8.left(4),
        utf8.mid(4, 3),
        utf8.mid(7),
        "", // as many bytes as fill the last block exactly
        LogText(200, 60),
        "no line end yet",
    };
    for (QByteArray bytes : appends) {
        if (bytes.isEmpty())
            bytes = QByteArray(1024 - length % 1024, 'y');
        SCOPED_TRACE(bytes.left(20).toStdString());
        Append(file, bytes);
        length += bytes.size();
        ASSERT_TRUE(following.WaitForBytes(length));
        ExpectAsIfSplitNow(file, following.index());
    }
    // Read permission taken away: the file is open already, and still followed.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    Append(file, "\nafter chmod\n");
    // The 13 bytes are "\nafter chmod\n": one LF, eleven characters, one LF.
    ASSERT_TRUE(following.WaitForBytes(length + 13));
    ExpectAsIfSplitNow(file, following.index());
    // Stopped by the test, not ended by anything it saw, and with no news told on the way.
    EXPECT_EQ(following.Stop().end, FollowEnd::Stopped);
    EXPECT_TRUE(following.news().empty());
}

TEST_F(FollowFileTest, Utf16LineEndsWhoseBytesComeInTwoAppendsAreCounted)
{
    // A writer's buffer cuts UTF-16 text anywhere: between the two bytes of
    // every line end here, at the end taken by the split too, and at every
    // byte around a block's edge, where line ends end one block and begin the next.
    const struct {
        const char *name;
        LineUnit unit;
        QStringEncoder::Encoding encoding;
    } cases[] = {
        {"UTF-16LE", LineUnit::Utf16LE, QStringEncoder::Utf16LE},
        {"UTF-16BE", LineUnit::Utf16BE, QStringEncoder::Utf16BE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringEncoder encode(c.encoding, QStringEncoder::Flag::WriteBom);
        QByteArray text = encode(QString::fromUtf8(LogText(20)));
        // Line ends in the last unit of block 2 and the first of block 3.
        const qsizetype edge = 2 * 1024;
        // The start must fit below the edge so the padding below can bring it exactly to edge - 2.
        ASSERT_LT(text.size(), edge - 2);
        // Each padding 'x' is one 2-byte unit, so (edge - 2 - size) / 2 of them reach edge - 2
        // bytes; the two LFs then fill bytes 2046-2047 and 2048-2049.
        text += encode(QString((edge - 2 - text.size()) / 2, u'x') + QStringLiteral("\n\n"));
        text += encode(QString::fromUtf8(LogText(40, 20) + "表情 \xF0\x9F\x98\x80\nno line end"));
        const QByteArray newline = encode(QStringLiteral("\n"));
        // The encoder writes its BOM only on its first call, so later pieces add none and the two
        // LFs sit where the edge needs them.
        ASSERT_EQ(text.mid(edge - 2, 4), newline + newline);
        std::vector<qsizetype> cuts;
        // Stepping by whole units from byte 2, past the BOM, finds each LF unit; a cut at at + 1
        // falls between its two bytes.
        for (qsizetype at = 2; at + 1 < text.size(); at += 2)
            if (text.mid(at, 2) == newline)
                cuts.push_back(at + 1);
        // Cuts at every byte from edge - 5 to edge + 5 split units and line ends on both sides of
        // the block edge.
        for (qsizetype at = edge - 5; at <= edge + 5; ++at)
            cuts.push_back(at);
        cuts.push_back(text.size());
        std::sort(cuts.begin(), cuts.end());
        // Line-end cuts and edge cuts can coincide; unique drops the repeats so no append is
        // empty.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        ASSERT_GT(cuts.size(), 60u);

        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".log"));
        // The split itself ends at the fifth cut, between the two bytes of a line end, so
        // following starts on half a unit.
        const qsizetype split = cuts[4];
        WriteFile(file, text.left(split));
        Following following(Split(file, KB, c.unit), env());
        qsizetype length = split;
        for (const qsizetype cut : cuts) {
            // Cuts at or before the split's end were taken by the split already.
            if (cut <= length)
                continue;
            SCOPED_TRACE(cut);
            Append(file, text.mid(length, cut - length));
            length = cut;
            ASSERT_TRUE(following.WaitForBytes(length));
            ExpectAsIfSplitNow(file, following.index(), KB, c.unit);
        }
    }
}

TEST_F(FollowFileTest, AWriterFasterThanTheDiskIsCaughtUpByteExact)
{
    const QString file = path(QStringLiteral("fast.log"));
    WriteFile(file, LogText(100));
    // Blocks of 64 KB here, so 64 MiB makes about a thousand of them.
    Following following(Split(file, 64), env());
    // Writes of every size, as fast as they go, 64 MiB in all.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray text = LogText(20000);
    // A fixed seed makes the sizes and offsets the same on every run.
    std::mt19937 random(7);
    std::int64_t written = 0;
    while (written < (std::int64_t{64} << 20)) {
        const qsizetype size = std::uniform_int_distribution<qsizetype>(1, 256 * 1024)(random);
        const qsizetype from = std::uniform_int_distribution<qsizetype>(0, text.size() - 1)(random);
        // mid stops at the text's end, so a piece can be shorter than `size`; `written` counts
        // what was really written.
        const QByteArray piece = text.mid(from, size);
        ASSERT_EQ(out.write(piece), piece.size());
        written += piece.size();
    }
    // Following must reach the file's final size, not overshoot it, and match a split of the whole
    // file.
    ASSERT_TRUE(following.WaitForBytes(QFileInfo(file).size()));
    ExpectAsIfSplitNow(file, following.index(), 64);
}

TEST_F(FollowFileTest, AFollowerFarBehindTakesTheWholeBlocksAtOnceAsASplitWould)
{
    // Megabytes gained before the follower looks (a writer far ahead, or
    // growth while not followed): the whole blocks are copied many at a time,
    // and a failure part-way keeps every block before it, told and readable.
    constexpr std::int64_t Start = 37; // blocks split, the last one short
    const struct {
        const char *name;
        LineUnit unit;
        std::int64_t plantedAt; // a folder under this block's name; 0 for none
        std::int64_t room;      // blocks more there is room for; 0 for plenty
        FollowEnd end;
        std::int64_t endBlock;
    } cases[] = {
        {"UTF-8", LineUnit::Byte, 0, 0, FollowEnd::Stopped, 0},
        {"UTF-16LE", LineUnit::Utf16LE, 0, 0, FollowEnd::Stopped, 0},
        {"a folder under a block's name", LineUnit::Byte, 1500, 0, FollowEnd::Creating, 1500},
        {"room for 1500 blocks", LineUnit::Byte, 0, 1500, FollowEnd::NoFreeSpace, Start + 1501},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringEncoder encode(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray log = LogText(90000);
        const QByteArray text = c.unit == LineUnit::Byte ? log : encode(QString::fromUtf8(log));
        // 36 whole blocks and 333 bytes: the split makes Start = 37 blocks, the last one short.
        const qsizetype split = (Start - 1) * 1024 + 333;
        // More than 3 MiB must be waiting past the split before the follower starts.
        ASSERT_GT(text.size(), split + (std::int64_t{3} << 20));
        // Files are named by the case's first letter; both UTF cases give 'U', so the file is
        // removed before it is written again.
        const QString file = path(QStringLiteral("far-%1.log").arg(c.name[0]));
        QFile::remove(file);
        WriteFile(file, text.left(split));
        const Following::Start start = Split(file, KB, c.unit);
        ASSERT_EQ(start.blocks.size(), Start);
        if (c.plantedAt > 0) {
            // A folder at block 1500's path makes creating that block fail, so following ends as
            // Creating with 1499 blocks kept.
            ASSERT_TRUE(QDir().mkpath(BlockPath(dir(), file, c.plantedAt)));
        }
        Append(file, text.mid(split));
        // A disk that holds room more blocks than those split, its reserve
        // kept: the free space is what the blocks of this file leave.
        const QString folder = BlockFolderPath(dir());
        const QString prefix = QString::fromLatin1(BlockNamePrefix(file));
        // The disk holds the reserve plus Start + room + 1 blocks; the free space answered is that
        // less what this file's block files already use.
        const std::int64_t disk = GrowthReserve + (Start + c.room + 1) * 1024;
        SplitEnvironment limited{dir(), [=](const QString &) -> std::int64_t {
                                     // No room limit: 2^40 bytes, far more than the text needs.
                                     if (c.room == 0)
                                         return std::int64_t{1} << 40;
                                     std::int64_t used = 0;
                                     // Only block files with this file's name prefix count as
                                     // used.
                                     for (const QFileInfo &block :
                                          QDir(folder).entryInfoList({prefix + u'*'}, QDir::Files))
                                         used += block.size();
                                     return disk - used;
                                 }};
        Following following(start, limited);
        if (c.end == FollowEnd::Stopped) {
            ASSERT_TRUE(following.WaitForBytes(text.size()));
            ExpectAsIfSplitNow(file, following.index(), KB, c.unit);
        } else {
            const std::optional<FollowOutcome> outcome = following.WaitForEnd();
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->end, c.end);
            EXPECT_EQ(outcome->block, c.endBlock);
            // The blocks kept are endBlock - 1, and they must equal a split of that many whole
            // blocks: 1499 blocks are the first 1,534,976 bytes.
            ASSERT_EQ(following.index().Count(), c.endBlock - 1);
            ExpectAsIfSplit(text.left((c.endBlock - 1) * 1024), file, following.index(), KB,
                            c.unit);
        }
        // Each block told is the very file written: the reader, which
        // refuses any other, reads it.
        const Result<BlockFiles> blocks = BlockFiles::Open(dir(), BlockNamePrefix(file));
        ASSERT_TRUE(blocks.ok());
        const BlockIndex index = following.index();
        for (const BlockEntry &block : index.entries()) {
            char first = 0;
            // Reading one byte through BlockFiles shows each told block is a file the reader
            // takes; its first byte must be the text's byte at (n - 1) * 1024.
            ASSERT_TRUE(blocks.value().Read(block, 0, &first, 1)) << block.number;
            EXPECT_EQ(first, text.at(static_cast<qsizetype>((block.number - 1) * 1024)));
        }
        // Stop after following ended only joins the thread and gives back the outcome already
        // told.
        EXPECT_EQ(following.Stop().end, c.end);
    }
}

TEST_F(FollowFileTest, AFileCutShortOrReplacedUnderItsNameEndsFollowing)
{
    const struct {
        const char *name;
        std::function<void(const QString &file)> change;
        FollowEnd end;
    } cases[] = {
        {"emptied (> app.log)", [](const QString &file) { WriteFile(file, {}); },
         FollowEnd::Truncated},
        {"copied and truncated",
         [](const QString &file) {
             ASSERT_TRUE(QFile::copy(file, file + QStringLiteral(".1")));
             ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), 0), 0);
             Append(file, "new start\n");
         },
         FollowEnd::Truncated},
        {"rewritten longer at once", [](const QString &file) { WriteFile(file, LogText(300, 1)); },
         FollowEnd::Truncated},
        {"rotated by rename",
         [](const QString &file) {
             ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
             WriteFile(file, "fresh\n");
         },
         FollowEnd::Replaced},
        {"moved over",
         [](const QString &file) {
             WriteFile(file + QStringLiteral(".new"), LogText(300));
             ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                                QFile::encodeName(file).constData()),
                       0);
         },
         FollowEnd::Replaced},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("app.log"));
        WriteFile(file, LogText(100));
        // A rotated copy left by an earlier case would make QFile::copy and QFile::rename fail,
        // since neither overwrites.
        QFile::remove(file + QStringLiteral(".1"));
        Following following(Split(file), env());
        // Waiting for the grown bytes first means the follower has the file open before it is
        // changed.
        Append(file, "grown\n");
        ASSERT_TRUE(following.WaitForBytes(QFileInfo(file).size()));
        c.change(file);
        const std::optional<FollowOutcome> outcome = following.WaitForEnd();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->end, c.end);
    }
}

TEST_F(FollowFileTest, WhatTheWriterStillWritesIntoARotatedFileIsTakenBeforeTheNewFile)
{
    const auto renamed = [](const QString &file) {
        ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
    };
    const struct {
        const char *name;
        std::function<void(const QString &file)> rotate;
        bool whole;
    } cases[] = {
        {"renamed, a new file made at once",
         [&](const QString &file) {
             renamed(file);
             WriteFile(file, {});
         },
         false},
        // The name is gone until the writer opens it again.
        {"renamed, the new file made by the writer", renamed, false},
        {"moved over, the old file left without a name",
         [](const QString &file) {
             WriteFile(file + QStringLiteral(".new"), "made elsewhere\n");
             ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                                QFile::encodeName(file).constData()),
                       0);
         },
         false},
        {"read whole, renamed, a new file made at once",
         [&](const QString &file) {
             renamed(file);
             WriteFile(file, {});
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("app.log"));
        const QString old = file + QStringLiteral(".1");
        QFile::remove(old);
        WriteFile(file, LogText(40));
        const QByteArray before = ReadFile(file);
        Following following(c.whole ? Whole(file, 64) : Split(file), env());
        RotatedWriter::Plan plan;
        plan.file = file;
        plan.rotate = [&] {
            // Rotating only after the follower took some growth means it holds the old file open
            // when the name moves.
            EXPECT_TRUE(following.WaitForGrowth());
            c.rotate(file);
        };
        plan.after = std::chrono::milliseconds(100);
        RotatedWriter writer(plan);
        const std::optional<FollowOutcome> outcome = following.WaitForEnd();
        writer.Join();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->end, FollowEnd::Replaced);
        // Everything that went into the old file: its bytes before following plus what the writer
        // wrote into it before and after the rotation.
        const QByteArray written = before + writer.intoOld();
        // A file moved over the name leaves no ".1", so the old file's bytes can be checked only
        // where it still exists.
        if (QFileInfo::exists(old)) {
            ASSERT_TRUE(ReadFile(old) == written);
        }
        if (c.whole) {
            // Read whole, the old file's later bytes come as appended bytes; the new file's must
            // not be among them.
            EXPECT_TRUE(before + following.appended() == written);
        } else {
            // Split, the blocks must be the old file's bytes alone, none of the new file's.
            ExpectAsIfSplit(written, file, following.index());
        }
    }
}

TEST_F(FollowFileTest, AFileReplacedBeforeFollowingBeganIsTold)
{
    // Rotated while it was split, or while following was off.
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogText(100));
    // The identity is taken here, before the rename, so the follower starts on a name that now
    // points at another file.
    Following::Start start = Split(file);
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
    WriteFile(file, LogText(100));
    Following following(start, env());
    const std::optional<FollowOutcome> outcome = following.WaitForEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, FollowEnd::Replaced);
}

TEST_F(FollowFileTest, AFileThatDisappearsIsToldAndFollowedAgainWhenItComesBack)
{
    const QString file = path(QStringLiteral("app.log"));
    const QString away = path(QStringLiteral("away.log"));
    WriteFile(file, LogText(100));
    Following following(Split(file), env());
    // Taking this growth shows the file is open before it is renamed away.
    Append(file, "grown\n"); // taken: the file is open
    ASSERT_TRUE(following.WaitForBytes(QFileInfo(file).size()));
    ASSERT_TRUE(QFile::rename(file, away));
    ASSERT_TRUE(following.WaitForNews(1));
    EXPECT_EQ(following.news(), std::vector<FollowNews>{FollowNews::Gone});
    // Still read through the file open, as tail -f would: its writer may
    // not know it was moved.
    Append(away, "written while away\n");
    // The renamed file is still read through the descriptor already open, until it holds every
    // byte written while away.
    ASSERT_TRUE(following.WaitForBytes(QFileInfo(away).size()));
    ASSERT_TRUE(QFile::rename(away, file));
    Append(file, "back\n");
    ASSERT_TRUE(following.WaitForBytes(QFileInfo(file).size()));
    ExpectAsIfSplitNow(file, following.index());
    // Back under its name, the same file is told as Back after Gone, and the blocks match a split
    // of it.
    EXPECT_EQ(following.news(), (std::vector<FollowNews>{FollowNews::Gone, FollowNews::Back}));
}

TEST_F(FollowFileTest, GrowthPastTheBlockLimitStopsFollowingWithTheBlocksKept)
{
    const QString file = path(QStringLiteral("big.log"));
    // A sparse file of MaxBlocks - 1 whole blocks and 100 bytes splits into MaxBlocks blocks
    // without writing their data.
    MakeSparseFile(file, (MaxBlocks - 1) * 1024 + 100);
    Following following(Split(file), env());
    // 924 of these bytes fill the last block; the other 2076 would need block MaxBlocks + 1, and
    // following ends there instead.
    Append(file, QByteArray(3000, 'z'));
    const std::optional<FollowOutcome> outcome = following.WaitForEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, FollowEnd::TooManyBlocks);
    EXPECT_EQ(outcome->block, MaxBlocks + 1);
    const BlockIndex index = following.index();
    ASSERT_EQ(index.Count(), MaxBlocks);
    EXPECT_EQ(index.Block(MaxBlocks).length, 1024);
    EXPECT_EQ(ReadFile(BlockPath(dir(), file, MaxBlocks)),
              ReadFile(file).mid((MaxBlocks - 1) * 1024, 1024));
}

TEST_F(FollowFileTest, AFullTemporaryFolderStopsFollowingWithTheBlocksKept)
{
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogText(100));
    Following::Start start = Split(file);
    // Room for two more blocks, then none.
    auto asked = std::make_shared<std::atomic<int>>(0);
    SplitEnvironment full{dir(), [asked](const QString &) -> std::int64_t {
                              // The first two questions find room; from the third on only
                              // GrowthReserve is left, and following ends as NoFreeSpace.
                              return ++*asked <= 2 ? std::int64_t{1} << 40 : GrowthReserve;
                          }};
    Following following(start, full);
    const QByteArray more = LogText(200, 100);
    Append(file, more);
    const std::optional<FollowOutcome> outcome = following.WaitForEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, FollowEnd::NoFreeSpace);
    const BlockIndex index = following.index();
    EXPECT_EQ(index.Count(), start.blocks.size() + 2);
    // What was written is the file's, up to the end of the last block begun.
    QByteArray blocks;
    for (const BlockEntry &block : index.entries())
        blocks += ReadFile(BlockPath(dir(), file, block.number));
    // Each kept block is full, 1024 bytes, which places the stop at a block's edge.
    EXPECT_EQ(blocks.size(), index.Count() * 1024);
    EXPECT_TRUE(ReadFile(file).startsWith(blocks));
}

TEST_F(FollowFileTest, ATextReadWholeIsHandedOverUntilItOutgrowsBeingReadWhole)
{
    const QString file = path(QStringLiteral("small.log"));
    WriteFile(file, "first\n");
    Following::Start start;
    start.follow.path = file;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    start.follow.source = BlockIdentity{static_cast<std::uint64_t>(st.st_dev),
                                        static_cast<std::uint64_t>(st.st_ino), 0};
    // Six bytes: "first\n", as written above.
    start.follow.length = 6;
    start.follow.blockSizeKB = KB;
    start.follow.whole = true;
    // The limit for 1 KB blocks, 1024 * 3 / 2 - 1.
    start.follow.wholeLimit = 1535;
    Following following(start, env());
    Append(file, "second\n");
    ASSERT_TRUE(following.WaitForAppended(7));
    EXPECT_EQ(following.appended(), "second\n");
    // 6 + 7 + 1522 = 1535 bytes, exactly the limit.
    Append(file, QByteArray(1535 - 13, 'x')); // the longest still read whole
    // 7 + 1522 = 1529 bytes handed over so far.
    ASSERT_TRUE(following.WaitForAppended(1529));
    // The 1536th byte outgrows the limit: following ends without handing it over, so appended
    // stays at 1529.
    Append(file, "!");
    const std::optional<FollowOutcome> outcome = following.WaitForEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, FollowEnd::Outgrown);
    EXPECT_EQ(following.appended().size(), 1529);
    EXPECT_TRUE(QFile::exists(file)); // nothing written beside it
    // No block folder appears: outgrowing whole reading writes no blocks here.
    EXPECT_FALSE(QDir(dir() + QStringLiteral("FILEDATA")).exists());
}

TEST_F(FollowFileTest, AGrowingLastBlockIsKnownByItsLengthAWholeOneByItsTimeToo)
{
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogText(100));
    const BlockEntry written = Split(file).blocks.back();
    const QByteArray block = QFile::encodeName(BlockPath(dir(), file, written.number));
    const struct {
        const char *name;
        std::function<void()> change;
        bool growing;
        bool same;
    } cases[] = {
        // An append's time can show before its length does.
        {"time changed, length not",
         [&] { ASSERT_EQ(::utimensat(AT_FDCWD, block.constData(), nullptr, 0), 0); }, true, true},
        {"rewritten in place",
         [&] { ASSERT_EQ(::utimensat(AT_FDCWD, block.constData(), nullptr, 0), 0); }, false, false},
        {"longer", [&] { Append(QString::fromLocal8Bit(block), "more"); }, false, true},
        {"shorter", [&] { ASSERT_EQ(::truncate(block.constData(), written.length - 1), 0); }, true,
         false},
        {"another file",
         [&] {
             ASSERT_EQ(::unlink(block.constData()), 0);
             WriteFile(QString::fromLocal8Bit(block),
                       QByteArray(static_cast<qsizetype>(written.length), 'z'));
         },
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the same text again gives the same blocks, so each case starts from block files
        // the split wrote afresh.
        WriteFile(file, LogText(100)); // the same blocks again
        BlockEntry entry = Split(file).blocks.back();
        // The table pairs each change with this flag: a growing block takes a newer time at the
        // same length, a whole block takes a longer file, and each other pair must be refused.
        entry.growing = c.growing;
        // Two milliseconds so the time set by the change differs from the split's.
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a time that differs
        c.change();
        const Result<BlockFiles> blocks = BlockFiles::Open(dir(), BlockNamePrefix(file));
        ASSERT_TRUE(blocks.ok());
        QByteArray bytes(static_cast<qsizetype>(entry.length), Qt::Uninitialized);
        const Result<void> read = blocks.value().Read(entry, 0, bytes.data(), bytes.size());
        EXPECT_EQ(read.ok(), c.same);
        if (c.same) {
            // The last block is the file's tail, so the bytes read must end the file.
            EXPECT_TRUE(ReadFile(file).endsWith(bytes));
        }
    }
}

TEST_F(FollowFileTest, APipeOrFolderUnderTheNameIsToldAndNeverOpened)
{
    const QString file = path(QStringLiteral("app.log"));
    WriteFile(file, LogText(100));
    Following following(Split(file), env());
    const QByteArray name = QFile::encodeName(file);
    // The old file is renamed away so the name can be given to a pipe, a folder and at last a new
    // file.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".1")));
    // Opening a pipe would wait for a writer that never comes: following
    // could then never be stopped.
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    ASSERT_TRUE(following.WaitForNewsOf(FollowNews::Unreadable));
    ASSERT_EQ(::unlink(name.constData()), 0);
    ASSERT_TRUE(QDir().mkdir(file));
    // A folder under the name must not end following within 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(following.ended());
    ASSERT_TRUE(QDir().rmdir(file));
    // A regular file under the name again is another file than the one split, so following ends as
    // Replaced.
    WriteFile(file, "a new log\n");
    const std::optional<FollowOutcome> outcome = following.WaitForEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, FollowEnd::Replaced);
}
