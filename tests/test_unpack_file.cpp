// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "block_store/split_file.h"
#include "block_store/unpack_file.h"
#include "test_support.h"
#include "text/file_io.h"
#include "unpack/packing.h"
#include "unpack/unpack_start.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// Lines of varied length, with CRLF, lone CR and UTF-8 among them, as logs have.
QByteArray LogText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += "2026-12-13 17:" + QByteArray::number(i % 60) + " INFO 用户 " +
                QByteArray::number(i * 7919 % 100003) + QByteArray(i % 37, 'x');
        text += i % 5 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n";
    }
    return text;
}

class UnpackFileTest : public TempTest {
protected:
    SplitEnvironment env(std::int64_t freeBytes = std::int64_t{1} << 50) const
    {
        return SplitEnvironment{dir(), [freeBytes](const QString &) { return freeBytes; }};
    }

    // Runs `command` with sh in the test's folder; its standard output.
    QByteArray Shell(const QString &command) { return RunShell(dir(), command); }

    // Unpacks the file `name`, whatever packs it, into blocks of `blockKB`;
    // with `begun`, the unpacking is begun for that many bytes first, as a
    // file is opened, and goes on from there.
    SplitOutcome Unpack(const QString &name, int blockKB, const SplitObserver &observer = {},
                        const SplitEnvironment *environment = nullptr, std::int64_t begun = 0)
    {
        const Result<QByteArray> head = ReadFileStart(path(name), 512);
        EXPECT_TRUE(head.ok());
        const Packing packing = PackingOf(head.ok() ? head.value() : QByteArray());
        EXPECT_TRUE(IsCompressed(packing)) << name.toStdString();
        const SplitEnvironment &used = environment ? *environment : env();
        if (begun == 0)
            return UnpackFile(path(name), packing, blockKB, used, LineUnit::Byte, observer);
        Result<std::shared_ptr<UnpackStart>> start = StartUnpacking(path(name), packing, begun);
        if (!start.ok()) { // not one byte unpacks: Open tells it, as this outcome does
            SplitOutcome outcome;
            outcome.failure = SplitFailure::Unpacking;
            outcome.error = start.error();
            outcome.failedBlock = 1;
            if (outcome.error.kind == ErrorKind::Checksum)
                outcome.suspectFrom = 1;
            return outcome;
        }
        return UnpackFile(path(name), start.value(), blockKB, used, LineUnit::Byte, observer);
    }

    // Every block of `name` written so far, one after another.
    QByteArray Blocks(const QString &name, std::int64_t count)
    {
        QByteArray all;
        for (std::int64_t n = 1; n <= count; ++n)
            all += ReadFile(BlockPath(dir(), path(name), n));
        return all;
    }
    qsizetype BlockFiles() const
    {
        return QDir(dir() + QStringLiteral("FILEDATA")).entryList(QDir::Files).size();
    }
};

} // namespace

TEST_F(UnpackFileTest, EachFormatUnpacksIntoTheBlocksThePlainTextWouldBeCutInto)
{
    const QByteArray text = LogText(400); // about 17 KB
    WriteFile(path(QStringLiteral("app.log")), text);
    QByteArray binary = Pattern(20000, 3);
    WriteFile(path(QStringLiteral("data.bin")), binary);
    // The plain text's blocks, to hold the unpacked ones against.
    std::vector<BlockEntry> plain;
    SplitObserver plainObserver;
    plainObserver.blockReady = [&](const BlockEntry &e) { plain.push_back(e); };
    ASSERT_TRUE(
        SplitFile(path(QStringLiteral("app.log")), 2, env(), LineUnit::Byte, plainObserver).ok());
    ASSERT_GT(plain.size(), 5u);

    const struct {
        const char *command;
        bool binary;
    } cases[] = {
        {"gzip -c app.log > packed", false},
        {"gzip -c app.log > a && cat a a > packed && cat app.log app.log > text", false},
        {"zstd -q -c app.log > packed", false},
        {"zstd -q -c app.log > a && cat a a > packed && cat app.log app.log > text", false},
        {"cat app.log | zstd -q -c > packed", false}, // no length in the frame
        {"xz -c app.log > packed", false},
        {"xz -T2 --block-size=4096 -c app.log > packed", false},
        {"xz -c app.log > a && cat a a > packed && cat app.log app.log > text", false},
        {"bzip2 -c app.log > packed", false},
        {"bzip2 -c app.log > a && cat a a > packed && cat app.log app.log > text", false},
        {"lz4 -q -c app.log > packed", false},
        {"lz4 -q -B4 -BD -c app.log > packed", false}, // 64 KiB linked blocks
        {"lz4 -q -c app.log > a && cat a a > packed && cat app.log app.log > text", false},
        {"gzip -c data.bin > packed", true},
        {"zstd -q -c data.bin > packed", true},
    };
    for (const auto &c : cases)
        for (const std::int64_t begun : {0, 5000}) {
            SCOPED_TRACE(c.command);
            SCOPED_TRACE(begun);
            QFile::remove(path(QStringLiteral("text")));
            Shell(QString::fromLatin1(c.command));
            QByteArray expected = c.binary ? binary : text;
            if (QFile::exists(path(QStringLiteral("text"))))
                expected = ReadFile(path(QStringLiteral("text")));

            std::vector<BlockEntry> told;
            std::atomic<int> started{0};
            SplitObserver observer;
            observer.started = [&](std::int64_t) { started = static_cast<int>(told.size()) + 1; };
            observer.blockReady = [&](const BlockEntry &e) { told.push_back(e); };
            const SplitOutcome outcome =
                Unpack(QStringLiteral("packed"), 2, observer, nullptr, begun);
            ASSERT_TRUE(outcome.ok()) << outcome.error.reason.toStdString();
            EXPECT_EQ(outcome.length, expected.size());
            EXPECT_EQ(outcome.packedLength, QFileInfo(path(QStringLiteral("packed"))).size());
            EXPECT_FALSE(outcome.whole);
            EXPECT_EQ(outcome.trailingBytes, 0);
            EXPECT_EQ(started, 1) << "started comes before the first block";
            ASSERT_EQ(outcome.blocks, static_cast<std::int64_t>(told.size()));
            EXPECT_EQ(Blocks(QStringLiteral("packed"), outcome.blocks), expected);
            if (expected == text) { // cut and counted as the plain text was
                ASSERT_EQ(told.size(), plain.size());
                for (std::size_t i = 0; i < told.size(); ++i) {
                    EXPECT_EQ(told[i].number, plain[i].number);
                    EXPECT_EQ(told[i].offset, plain[i].offset);
                    EXPECT_EQ(told[i].length, plain[i].length);
                    EXPECT_EQ(told[i].lineEnds, plain[i].lineEnds);
                    EXPECT_EQ(told[i].linesBefore, plain[i].linesBefore);
                }
            }
        }
}

// A gzip member's header may carry an extra field, a name, a comment and a
// CRC of its own (gzip writes only the name; other tools write the rest).
TEST_F(UnpackFileTest, EveryPartAGzipHeaderMayHaveIsPassedOver)
{
    const QByteArray text = LogText(300);
    WriteFile(path(QStringLiteral("app.log")), text);
    // FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16, and all of them.
    for (const int flags : {0, 2, 4, 8, 16, 30}) {
        SCOPED_TRACE(flags);
        Shell(QStringLiteral("python3 -c \"import sys, zlib, struct\n"
                             "flags = %1\n"
                             "text = open('app.log', 'rb').read()\n"
                             "head = bytes([0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3])\n"
                             "if flags & 4: head += struct.pack('<H', 5) + b'extra'\n"
                             "if flags & 8: head += b'app.log\\0'\n"
                             "if flags & 16: head += b'a comment\\0'\n"
                             "if flags & 2: head += struct.pack('<H', zlib.crc32(head) & 0xFFFF)\n"
                             "raw = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
                             "body = raw.compress(text) + raw.flush()\n"
                             "tail = struct.pack('<II', zlib.crc32(text), len(text))\n"
                             "open('h.gz', 'wb').write(head + body + tail + head + body + tail)\"")
                  .arg(flags));
        const SplitOutcome outcome = Unpack(QStringLiteral("h.gz"), 4);
        ASSERT_TRUE(outcome.ok()) << outcome.error.reason.toStdString();
        EXPECT_EQ(Blocks(QStringLiteral("h.gz"), outcome.blocks), text + text);
    }
}

TEST_F(UnpackFileTest, ATextUnderOneAndAHalfBlocksIsToldAtTheEndToBeReadWhole)
{
    const struct {
        qsizetype bytes;
        bool whole;
    } cases[] = {{0, true}, {1000, true}, {1535, true}, {1536, false}, {5000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const QByteArray text = Pattern(c.bytes, 5);
        WriteFile(path(QStringLiteral("t")), text);
        Shell(QStringLiteral("gzip -c t > t.gz"));
        bool started = false;
        std::int64_t toldBeforeStart = 0, told = 0;
        SplitObserver observer;
        observer.started = [&](std::int64_t) {
            started = true;
            toldBeforeStart = told;
        };
        observer.blockReady = [&](const BlockEntry &) { ++told; };
        const SplitOutcome outcome = Unpack(QStringLiteral("t.gz"), 1, observer);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.whole, c.whole);
        EXPECT_EQ(started, !c.whole);
        EXPECT_EQ(toldBeforeStart, 0);
        EXPECT_EQ(told, outcome.blocks); // a whole text's blocks too, to read it from
        EXPECT_EQ(Blocks(QStringLiteral("t.gz"), outcome.blocks), text);
    }
}

TEST_F(UnpackFileTest, BadDataIsToldWithItsBlockAndTheTextBeforeItIsKept)
{
    const QByteArray text = LogText(2000); // about 85 KB
    WriteFile(path(QStringLiteral("app.log")), text);
    const struct {
        const char *command;
        ErrorKind kind; // with SplitFailure::Unpacking; System: it succeeds
        qsizetype trailing;
        const char *tool; // unpacks the damaged file as its own tool does
    } cases[] = {
        {"gzip -c app.log > a && head -c $(($(stat -c %s a) / 2)) a > bad", ErrorKind::Truncated, 0,
         "gzip -dc"},
        {"zstd -q -c app.log > a && head -c $(($(stat -c %s a) / 2)) a > bad", ErrorKind::Truncated,
         0, "zstd -dc"},
        {"xz -c app.log > a && head -c $(($(stat -c %s a) / 2)) a > bad", ErrorKind::Truncated, 0,
         "xz -dc"},
        {"bzip2 -c app.log > a && head -c $(($(stat -c %s a) / 2)) a > bad", ErrorKind::Truncated,
         0, "bzip2 -dc"},
        {"lz4 -q -B4 -c app.log > a && head -c $(($(stat -c %s a) / 2)) a > bad",
         ErrorKind::Truncated, 0, "lz4 -dc"},
        // The gzip trailer's CRC-32, zstd's and lz4's content checksums, changed.
        {"gzip -c app.log > a && head -c -8 a > bad && printf 'XXXX' >> bad && tail -c 4 a >> bad",
         ErrorKind::Checksum, 0, "gzip -dc"},
        {"zstd -q --check -c app.log > a && head -c -4 a > bad && printf 'XXXX' >> bad",
         ErrorKind::Checksum, 0, "zstd -dc"},
        {"lz4 -q -c app.log > a && head -c -4 a > bad && printf 'XXXX' >> bad", ErrorKind::Checksum,
         0, "lz4 -dc"},
        // Bytes in the middle of the data changed.
        {"bzip2 -c app.log > a && head -c 5000 a > bad && printf 'XXXXXXXX' >> bad && "
         "tail -c +5009 a >> bad",
         ErrorKind::Corrupt, 0, "bzip2 -dc"},
        {"xz -c app.log > a && head -c 5000 a > bad && printf 'XXXXXXXX' >> bad && "
         "tail -c +5009 a >> bad",
         ErrorKind::Corrupt, 0, "xz -dc"},
        // A window over the library's limit, refused by the tool as well.
        {"printf 'hello\\n' | zstd -q --long=31 -c > bad", ErrorKind::TooBigForMemory, 0,
         "zstd -dc"},
        // After the last member: garbage is told and passed over, zeros silently.
        {"gzip -c app.log > bad && printf 'not gzip' >> bad", ErrorKind::System, 8, "gzip -dc"},
        {"gzip -c app.log > bad && head -c 100 /dev/zero >> bad", ErrorKind::System, 0, "gzip -dc"},
        {"bzip2 -c app.log > bad && printf 'garbage' >> bad", ErrorKind::System, 7, "bzip2 -dc"},
        {"zstd -q -c app.log > bad && printf 'garbage!' >> bad", ErrorKind::System, 8, "zstd -dc"},
        {"lz4 -q -c app.log > bad && printf 'garbage!' >> bad", ErrorKind::System, 8, "lz4 -dc"},
    };
    // From the first byte, and begun for a part of the text or all of it, as
    // Open begins it: the damage is found in the part begun or after it.
    for (const auto &c : cases)
        for (const std::int64_t begun : {0, 3000, 1 << 20}) {
            SCOPED_TRACE(c.command);
            SCOPED_TRACE(begun);
            Shell(QString::fromLatin1(c.command));
            const QByteArray tool =
                Shell(QString::fromLatin1(c.tool) + QStringLiteral(" bad 2>/dev/null; true"));
            const SplitOutcome outcome = Unpack(QStringLiteral("bad"), 4, {}, nullptr, begun);
            const QByteArray blocks = Blocks(QStringLiteral("bad"), outcome.blocks);
            if (c.kind == ErrorKind::System) {
                ASSERT_TRUE(outcome.ok()) << outcome.error.reason.toStdString();
                EXPECT_EQ(outcome.trailingBytes, c.trailing);
                EXPECT_EQ(blocks, text);
                continue;
            }
            ASSERT_EQ(outcome.failure, SplitFailure::Unpacking);
            EXPECT_EQ(outcome.error.kind, c.kind);
            EXPECT_FALSE(outcome.error.reason.isEmpty());
            // Told with the block where the text stops; every block up to it kept.
            EXPECT_EQ(outcome.failedBlock, std::max<std::int64_t>(1, outcome.blocks));
            EXPECT_EQ(outcome.length, blocks.size());
            // A checksum covers the one member's text, from the first block.
            EXPECT_EQ(outcome.suspectFrom, c.kind == ErrorKind::Checksum ? 1 : 0);
            if (c.kind == ErrorKind::Corrupt) {
                // Data decoded wrongly before the damage is found, as the format's own tool does.
                const qsizetype common = std::min(blocks.size(), tool.size());
                EXPECT_EQ(blocks.left(common), tool.left(common));
            } else {
                // Cut short, or told at the end: the text up to where it could be checked.
                EXPECT_TRUE(text.startsWith(blocks));
                EXPECT_LT(blocks.size(), text.size() + (c.kind == ErrorKind::Checksum ? 1 : 0));
            }
        }
}

// A checksum covers its member's (frame's) whole text: when it fails, the text
// may be wrong from where that member's text begins, blocks before the one
// where the check failed; the members before it were checked and are right.
TEST_F(UnpackFileTest, AFailedChecksumNamesTheBlockWhereItsMembersTextBegins)
{
    // A short member, then a long one: in blocks of 16 KB, the second
    // member's text begins in block 2 or after and goes on for many blocks.
    const QByteArray one = LogText(500), two = LogText(12000).mid(7);
    WriteFile(path(QStringLiteral("one")), one);
    WriteFile(path(QStringLiteral("two")), two);
    const QByteArray text = one + two;
    constexpr int BlockKB = 16;
    const std::int64_t memberBlock = one.size() / (BlockKB * 1024) + 1;
    const std::int64_t lastBlock = BlockCount(text.size(), BlockKB * 1024);
    ASSERT_GE(memberBlock, 2);
    ASSERT_GE(lastBlock, memberBlock + 10);
    // Flips the byte `fromEnd` bytes before the end of the file `name`.
    const auto damage = [this](const char *name, qsizetype fromEnd) {
        QByteArray bytes = ReadFile(path(QString::fromLatin1(name)));
        bytes[bytes.size() - fromEnd] = static_cast<char>(~bytes[bytes.size() - fromEnd]);
        WriteFile(path(QString::fromLatin1(name)), bytes);
    };
    const struct {
        const char *command; // makes a (the first member) and b (the second)
        qsizetype fromEnd;   // the byte of b changed
        const char *tool;    // which finds the damage too
        bool allOut;         // the whole text is out when the check fails
    } cases[] = {
        // The second member's CRC-32, or its length (the trailer's last byte).
        {"gzip -c one > a && gzip -c two > b", 8, "gzip -dc", true},
        {"gzip -c one > a && gzip -c two > b", 1, "gzip -dc", true},
        // The second frame's content checksum. The libraries do not count the
        // text they put out in the call that fails: part of the frame is kept.
        {"zstd -q --check -c one > a && zstd -q --check -c two > b", 4, "zstd -dc", false},
        {"lz4 -q -c one > a && lz4 -q -c two > b", 4, "lz4 -dc", false},
    };
    for (const auto &c : cases)
        for (const std::int64_t begun : {0, 5000, 100000, 1 << 20}) {
            SCOPED_TRACE(c.command);
            SCOPED_TRACE(c.fromEnd);
            SCOPED_TRACE(begun);
            Shell(QString::fromLatin1(c.command));
            damage("b", c.fromEnd);
            Shell(QStringLiteral("cat a b > bad"));
            EXPECT_TRUE(Shell(QString::fromLatin1(c.tool) +
                              QStringLiteral(" bad >/dev/null 2>&1 || echo failed"))
                            .startsWith("failed"));
            const SplitOutcome outcome = Unpack(QStringLiteral("bad"), BlockKB, {}, nullptr, begun);
            ASSERT_EQ(outcome.failure, SplitFailure::Unpacking);
            EXPECT_EQ(outcome.error.kind, ErrorKind::Checksum);
            const QByteArray blocks = Blocks(QStringLiteral("bad"), outcome.blocks);
            EXPECT_EQ(outcome.length, blocks.size());
            EXPECT_TRUE(text.startsWith(blocks));
            if (c.allOut) {
                EXPECT_EQ(blocks.size(), text.size());
                EXPECT_EQ(outcome.failedBlock, lastBlock);
            } else if (begun < (1 << 20)) {
                // Unpacked a piece at a time, the frame's text got blocks past its first.
                EXPECT_GT(outcome.failedBlock, memberBlock + 1);
            }
            // Never after the block where the failure is told (the frame's text may not be out).
            EXPECT_EQ(outcome.suspectFrom, std::min(memberBlock, outcome.failedBlock));
        }

    // The first member's fails: from block 1, and the text stops there.
    Shell(QStringLiteral("gzip -c one > a && gzip -c two > b"));
    damage("a", 8);
    Shell(QStringLiteral("cat a b > bad"));
    const SplitOutcome outcome = Unpack(QStringLiteral("bad"), 1);
    ASSERT_EQ(outcome.failure, SplitFailure::Unpacking);
    EXPECT_EQ(outcome.error.kind, ErrorKind::Checksum);
    EXPECT_EQ(outcome.length, one.size());
    EXPECT_EQ(outcome.failedBlock, BlockCount(one.size(), 1024));
    EXPECT_EQ(outcome.suspectFrom, 1);
}

TEST_F(UnpackFileTest, ABombIsStoppedByTheFreeSpaceWatchOrTheBlockLimitNeverByAFullDisk)
{
    // 40 MiB of zeros in 40 KB: more than 32,767 blocks of 1 KB.
    Shell(QStringLiteral("head -c 41943040 /dev/zero | gzip -c > bomb.gz"));
    Shell(QStringLiteral("head -c 41943040 /dev/zero > zeros && zstd -q -c zeros > bomb.zst && "
                         "xz -c zeros > bomb.xz && rm zeros"));

    // Free space that shrinks with every block written: the watch stops at
    // the block that would leave less than the reserve.
    std::atomic<std::int64_t> asked{0};
    const std::int64_t room = GrowthReserve + 10 * 1024;
    const SplitEnvironment shrinking{
        dir(), [&](const QString &) { return room - 1024 * asked.fetch_add(1); }};
    SplitOutcome outcome = Unpack(QStringLiteral("bomb.gz"), 1, {}, &shrinking);
    ASSERT_EQ(outcome.failure, SplitFailure::NoFreeSpace);
    EXPECT_GT(outcome.failedBlock, 1);
    EXPECT_EQ(outcome.blocks, outcome.failedBlock - 1);
    EXPECT_EQ(Blocks(QStringLiteral("bomb.gz"), outcome.blocks),
              QByteArray(outcome.blocks * 1024, 0));
    EXPECT_GE(room - 1024 * (asked - 1), GrowthReserve) << "it stopped before the reserve";

    // Plenty of room: the block limit stops it, the blocks before kept whole.
    outcome = Unpack(QStringLiteral("bomb.gz"), 1);
    ASSERT_EQ(outcome.failure, SplitFailure::TooManyBlocks);
    EXPECT_EQ(outcome.blocks, MaxBlocks);
    EXPECT_EQ(outcome.failedBlock, MaxBlocks + 1);
    EXPECT_EQ(outcome.blocksNeeded, 0); // not known
    EXPECT_EQ(QFileInfo(BlockPath(dir(), path(QStringLiteral("bomb.gz")), MaxBlocks)).size(), 1024);

    // Where the format records the length, both are told before any block is written.
    for (const char *name : {"bomb.zst", "bomb.xz"}) {
        SCOPED_TRACE(name);
        QDir(dir() + QStringLiteral("FILEDATA")).removeRecursively();
        outcome = Unpack(QString::fromLatin1(name), 1);
        ASSERT_EQ(outcome.failure, SplitFailure::TooManyBlocks);
        EXPECT_EQ(outcome.blocksNeeded, 40960);
        EXPECT_EQ(outcome.blocks, 0);
        const SplitEnvironment small = env(40 << 20);
        outcome = Unpack(QString::fromLatin1(name), 64, {}, &small);
        ASSERT_EQ(outcome.failure, SplitFailure::NoFreeSpace);
        EXPECT_EQ(outcome.length, 41943040);
        EXPECT_EQ(outcome.failedBlock, 0);
        EXPECT_EQ(BlockFiles(), 0);
    }
}

TEST_F(UnpackFileTest, AStopEndsTheUnpackingAtOnce)
{
    Shell(QStringLiteral("head -c 41943040 /dev/zero | gzip -c > zeros.gz"));
    std::atomic<bool> stop{false};
    SplitObserver observer;
    observer.stop = &stop;
    observer.blockReady = [&](const BlockEntry &e) {
        if (e.number == 3)
            stop = true;
    };
    const SplitOutcome outcome = Unpack(QStringLiteral("zeros.gz"), 64, observer);
    EXPECT_EQ(outcome.failure, SplitFailure::Cancelled);
    EXPECT_LT(outcome.length, 41943040 / 4) << "it went on long after the stop";
}
