// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_names.h"
#include "document/document.h"
#include "encoded_texts.h"
#include "test_support.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>

using namespace tolvane;

namespace {

class DocumentTest : public TempTest {
protected:
    void SetUp() override
    {
        TempTest::SetUp();
        document = std::make_unique<Document>(
            SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
    }
    void TearDown() override
    {
        document.reset();
        TempTest::TearDown();
    }

    // Opens `bytes`, written as `name`, and lets a split run to its end.
    Result<Document::Layout> Open(const QString &name, const QByteArray &bytes, int blockKB)
    {
        WriteFile(path(name), bytes);
        const Result<Document::Layout> opened = document->Open(path(name), blockKB);
        QDeadlineTimer deadline(10000);
        while (document->splitting() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents(); // the end of the split is told
        return opened;
    }

    // Block `number` read as the view reads it.
    QString BlockAsText(std::int64_t number)
    {
        const Result<BlockText> block = document->ReadBlock(number);
        EXPECT_TRUE(block.ok()) << block.error().reason.toStdString();
        if (!block.ok())
            return {};
        QByteArray bytes(static_cast<qsizetype>(block.value().source.size), Qt::Uninitialized);
        EXPECT_TRUE(block.value().source.read(0, bytes.data(), bytes.size()));
        return DecodeText(bytes, block.value().hints.encoding, block.value().hints.leadIn);
    }

    std::unique_ptr<Document> document;
};

} // namespace

TEST_F(DocumentTest, OpensWholeOrInBlocksAndAFileThatCannotBeMeasuredOpensNothing)
{
    const struct {
        qint64 bytes;
        Document::Layout layout;
        std::int64_t blocks;
    } cases[] = {{0, Document::Layout::Whole, 0},
                 {1535, Document::Layout::Whole, 0},
                 {1536, Document::Layout::Blocks, 2}, // one and a half blocks
                 {4097, Document::Layout::Blocks, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const Result<Document::Layout> opened =
            Open(QStringLiteral("f%1.log").arg(c.bytes), QByteArray(c.bytes, 'x'), 1);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.value(), c.layout);
        EXPECT_EQ(document->whole(), c.layout == Document::Layout::Whole);
        EXPECT_EQ(document->index().Count(), c.blocks);
        EXPECT_EQ(document->length(), c.bytes);
    }

    // The last file is forgotten even when the next one cannot be opened;
    // its blocks go in the background, soon.
    const Result<Document::Layout> folder = document->Open(dir(), 1);
    ASSERT_FALSE(folder.ok());
    EXPECT_FALSE(document->isOpen());
    EXPECT_EQ(document->index().Count(), 0);
    EXPECT_TRUE(Eventually([&] {
        return !QFileInfo::exists(BlockPath(dir(), path(QStringLiteral("f4097.log")), 1));
    }));
}

// Every block read as the view reads it is the file's text, in step however
// the edges cut its characters (a cut character is one U+FFFD at each side of
// the edge), and every line is found where it starts.
TEST_F(DocumentTest, BlocksReadAsTextGiveTheFileAndEveryLineIsFoundWhereItStarts)
{
    const QString line = QStringLiteral("第%1行 中文 text\r");
    QString text;
    for (int i = 1; i <= 300; ++i)
        text += line.arg(i) + (i % 3 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    text += QStringLiteral("末行,没有行尾");
    const struct {
        const char *encoding;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", text.toUtf8()},
        {"GB18030", EncodeText(text, "GB18030")},
        {"UTF-16LE", QByteArray("\xFF\xFE", 2) + EncodeText(text, "UTF-16LE")},
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const Result<Document::Layout> opened =
            Open(QStringLiteral("%1.log").arg(QLatin1String(c.encoding)), c.bytes, 1);
        ASSERT_TRUE(opened.ok());
        ASSERT_EQ(opened.value(), Document::Layout::Blocks);
        EXPECT_EQ(document->encoding(), QByteArray(c.encoding));

        qsizetype at = 0; // in `text`, where the next block starts
        QStringList blockLines[64];
        for (std::int64_t n = 1; n <= document->index().Count(); ++n) {
            const QString block = BlockAsText(n);
            blockLines[n] = block.split(QLatin1Char('\n'));
            const bool cutBefore = block.startsWith(QChar::ReplacementCharacter);
            const bool cutAfter = block.endsWith(QChar::ReplacementCharacter);
            const QString inner = block.mid(cutBefore ? 1 : 0, block.size() - cutBefore - cutAfter);
            EXPECT_EQ(text.mid(at + (cutBefore ? 1 : 0), inner.size()), inner) << n;
            at += (cutBefore ? 1 : 0) + inner.size();
        }
        EXPECT_EQ(at, text.size());

        ASSERT_EQ(document->LineCount(), lines.size());
        for (std::int64_t number = 1; number <= lines.size(); ++number) {
            const LinePlace place = document->PlaceOfLine(number);
            ASSERT_GE(place.block, 1);
            ASSERT_LT(place.line, blockLines[place.block].size()) << number;
            QString shown = blockLines[place.block].at(place.line);
            // The block holds the line's start; the next block may hold the rest of
            // it, from a cut character on.
            ASSERT_FALSE(shown.isEmpty()) << number;
            if (shown.endsWith(QChar::ReplacementCharacter))
                shown.chop(1);
            EXPECT_TRUE(lines.at(number - 1).startsWith(shown))
                << number << ": block " << place.block << ", line " << place.line;
        }
    }
}

// A file of each text in each encoding it can be written in (by iconv; UTF-16
// without a byte-order mark): opened, it is read in that encoding, whole or
// cut into blocks, and its lines are counted in it as a plain count of the
// text's line ends does.
TEST_F(DocumentTest, AFileOpensInTheEncodingItIsWrittenInAndItsLinesAreCountedInIt)
{
    using namespace encoded_texts;
    for (const TextCase &c : TextCases) {
        for (const bool longText : {false, true}) {
            const QString text = longText ? Long(c.text) : c.text;
            qsizetype lines = 0;
            for (const QChar ch : text)
                lines += ch == QLatin1Char('\n');
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                ++lines;
            for (const char *encoding : c.encodings) {
                SCOPED_TRACE(std::string(c.name) + (longText ? ", long, " : ", short, ") +
                             encoding);
                const Result<Document::Layout> opened =
                    Open(QStringLiteral("text.log"), ByIconv(dir(), text, encoding), 16);
                ASSERT_TRUE(opened.ok());
                EXPECT_EQ(opened.value(),
                          longText ? Document::Layout::Blocks : Document::Layout::Whole);
                EXPECT_EQ(document->encoding(), QByteArray(encoding));
                if (longText) {
                    EXPECT_EQ(document->LineCount(), lines);
                }
            }
        }
    }
}

TEST_F(DocumentTest, ABlockGoneOrReplacedIsAnErrorAndCloseRemovesTheBlocks)
{
    ASSERT_TRUE(Open(QStringLiteral("a.log"), Pattern(8 * 1024), 1).ok());
    const std::int64_t count = document->index().Count();
    ASSERT_EQ(count, 8);
    EXPECT_FALSE(document->ReadBlock(0).ok());
    EXPECT_FALSE(document->ReadBlock(count + 1).ok());

    WriteFile(document->BlockPath(3), QByteArray(1024, 'y')); // another file of the same name
    const Result<BlockText> replaced = document->ReadBlock(3);
    ASSERT_TRUE(replaced.ok()); // nothing of it is read yet
    QByteArray bytes(1024, Qt::Uninitialized);
    const Result<void> read = replaced.value().source.read(0, bytes.data(), bytes.size());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::BlockReplaced);

    // Forgotten, the blocks stay until the next file or the end.
    document->Forget();
    EXPECT_TRUE(QFileInfo::exists(BlockPath(dir(), path(QStringLiteral("a.log")), 1)));
    ASSERT_TRUE(Open(QStringLiteral("a.log"), Pattern(8 * 1024), 1).ok());
    document->Close();
    for (std::int64_t n = 1; n <= count; ++n)
        EXPECT_FALSE(QFileInfo::exists(BlockPath(dir(), path(QStringLiteral("a.log")), n))) << n;
}

// The last file's blocks are removed in the background. A file opened at
// once under the same names (the same file again, or another of its name)
// gets every block of its own, none of them removed by that, and nothing of
// the last file stays; a file opened once they are gone leaves the same.
TEST_F(DocumentTest, TheLastFilesBlocksGoWithoutTakingTheNextFilesBlocksOfTheSameName)
{
    const QString name = QStringLiteral("same.log");
    struct Case {
        const char *what;
        QByteArray first, next;
    };
    const Case cases[] = {
        {"the same file again", Pattern(3000 * 1024, 1), Pattern(3000 * 1024, 1)},
        {"a shorter file of the same name", Pattern(3000 * 1024, 2), Pattern(1200 * 1024 + 5, 3)},
        {"a longer file of the same name", Pattern(800 * 1024, 4), Pattern(2500 * 1024 + 7, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(name, c.first, 1).ok());
        ASSERT_GT(document->index().Count(), 700);
        ASSERT_TRUE(Open(name, c.next, 1).ok());
        ASSERT_FALSE(document->splitting());
        const std::int64_t count = document->index().Count();
        ASSERT_EQ(count, (c.next.size() + 1023) / 1024);
        const QByteArray small = "short\n";
        QByteArray joined;
        for (std::int64_t n = 1; n <= count; ++n)
            joined += ReadFile(document->BlockPath(n));
        EXPECT_EQ(joined, c.next);
        EXPECT_EQ(QDir(dir() + QStringLiteral("FILEDATA"))
                      .entryList({name + QLatin1Char('*')}, QDir::Files)
                      .size(),
                  count);
        ASSERT_EQ(Open(QStringLiteral("small.log"), small, 1).value(), Document::Layout::Whole);
        EXPECT_TRUE(Eventually([&] {
            return QDir(dir() + QStringLiteral("FILEDATA"))
                .entryList({name + QLatin1Char('*')}, QDir::Files)
                .isEmpty();
        }));
    }
}

// A compressed file opens as its text, cut into blocks as the text would be
// or read whole when short; an archive is told for what it is. Both by their
// first bytes alone: a name ending in ".gz" proves nothing.
TEST_F(DocumentTest, ACompressedFileOpensAsItsTextAndAnArchiveIsToldByItsBytesNotItsName)
{
    QByteArray text;
    for (int i = 1; i <= 200; ++i)
        text += "line " + QByteArray::number(i) + " of a log that was packed\n";
    WriteFile(path(QStringLiteral("app.log")), text);
    // GB18030 that is not UTF-8: the encoding is the text's, not the compressed bytes'.
    const QByteArray chinese =
        EncodeText(QString(3000, QChar(0x4E2D)) + QStringLiteral("文\n"), "GB18030");
    WriteFile(path(QStringLiteral("gb.txt")), chinese);
    const auto shell = [this](const char *command) {
        RunShell(dir(), QString::fromLatin1(command));
    };
    const struct {
        const char *command; // writes `packed` from app.log, in the test's folder
        const char *name;    // of an archive; none for a compressed text
        int blockKB;         // blocks of 1 KB cut it; 64 KB leave it whole
        const QByteArray *expected;
        const char *encoding;
    } cases[] = {
        {"gzip -c app.log > packed", nullptr, 1, &text, "UTF-8"},
        {"gzip -c app.log > a.gz && cat a.gz a.gz > packed", nullptr, 64, nullptr, "UTF-8"},
        {"zstd -q -c app.log > packed", nullptr, 64, &text, "UTF-8"},
        {"xz -c gb.txt > packed", nullptr, 1, &chinese, "GB18030"},
        {"bzip2 -c gb.txt > packed", nullptr, 64, &chinese, "GB18030"},
        {"lz4 -q -c app.log > packed", nullptr, 1, &text, "UTF-8"},
        {"tar cf packed app.log", "这是 tar 压缩包", 1, nullptr, ""},
        {"rm -f packed && zip -q packed app.log && mv packed.zip packed", "这是 zip 压缩包", 1,
         nullptr, ""},
        {"tar cf - app.log | gzip -c > packed", "这是用 gzip 压缩的 tar 压缩包", 1, nullptr, ""},
        {"tar cf - app.log | zstd -q -c > packed", "这是用 zstd 压缩的 tar 压缩包", 1, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        shell(c.command);
        const QByteArray expected = c.expected ? *c.expected : text + text;
        const Result<Document::Layout> opened =
            Open(QStringLiteral("packed"), ReadFile(path(QStringLiteral("packed"))), c.blockKB);
        if (c.name) {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().kind, ErrorKind::Packed);
            EXPECT_TRUE(opened.error().reason.startsWith(QString::fromUtf8(c.name)))
                << opened.error().reason.toStdString();
            EXPECT_FALSE(document->isOpen());
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.error().reason.toStdString();
        EXPECT_EQ(opened.value(), Document::Layout::Blocks); // until it is all unpacked
        EXPECT_NE(document->packing(), Packing::None);
        EXPECT_EQ(document->packedLength(), QFileInfo(path(QStringLiteral("packed"))).size());
        EXPECT_EQ(document->encoding(), QByteArray(c.encoding));
        EXPECT_EQ(document->length(), expected.size());
        QByteArray read;
        if (c.blockKB == 64) {
            ASSERT_TRUE(document->whole());
            EXPECT_EQ(document->index().Count(), 0); // no block to show or step to
            const Result<BlockText> whole = document->ReadWholeText();
            ASSERT_TRUE(whole.ok()) << whole.error().reason.toStdString();
            read.resize(static_cast<qsizetype>(whole.value().source.size));
            // Read in two parts, the second across the blocks' edge.
            ASSERT_TRUE(whole.value().source.read(0, read.data(), 100));
            ASSERT_TRUE(whole.value().source.read(100, read.data() + 100, read.size() - 100));
        } else {
            ASSERT_FALSE(document->whole());
            for (std::int64_t n = 1; n <= document->index().Count(); ++n) {
                const Result<BlockText> block = document->ReadBlock(n);
                ASSERT_TRUE(block.ok());
                QByteArray bytes(static_cast<qsizetype>(block.value().source.size), '\0');
                ASSERT_TRUE(block.value().source.read(0, bytes.data(), bytes.size()));
                read += bytes;
            }
            EXPECT_EQ(document->LineCount(), expected.count('\n'));
        }
        EXPECT_EQ(read, expected);
    }

    // Damaged from its first bytes: nothing opens, and the reason is told.
    WriteFile(path(QStringLiteral("broken.gz")),
              QByteArray("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + QByteArray(64, '\xFF'));
    const Result<Document::Layout> broken = document->Open(path(QStringLiteral("broken.gz")), 1);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ErrorKind::Corrupt);
    EXPECT_FALSE(document->isOpen());

    // Texts: named as packed, or with "ustar" where a tar header has it, or
    // starting with a gzip mark cut short.
    QByteArray ustar(600, 'x');
    ustar.replace(257, 5, "ustar");
    const struct {
        const char *name;
        QByteArray bytes;
    } texts[] = {{"notes.gz", text}, {"ustar.txt", ustar}, {"short", "\x1F\x8B"}, {"empty", ""}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.name);
        const Result<Document::Layout> opened = Open(QString::fromLatin1(t.name), t.bytes, 1);
        ASSERT_TRUE(opened.ok()) << opened.error().reason.toStdString();
        EXPECT_TRUE(document->isOpen());
    }
}

// Closed or replaced part-way through its unpacking, a compressed file's
// thread stops at once and its blocks go.
// Whether a file looks binary is told at Open from its first 64 KiB, read in
// its encoding (a compressed file's: its text's); it opens all the same.
TEST_F(DocumentTest, AFileThatLooksBinaryIsToldSoAndOpensAllTheSame)
{
    const QString log = QStringLiteral("line of a log, 日志\n").repeated(300);
    const QByteArray utf8 = log.toUtf8();
    const QByteArray withNul = utf8 + '\0' + utf8;
    WriteFile(path(QStringLiteral("nul.bin")), withNul);
    WriteFile(path(QStringLiteral("utf16.log")),
              ByteOrderMark("UTF-16LE") + EncodeText(log, "UTF-16LE"));
    RunShell(dir(), QStringLiteral("gzip -c nul.bin > nul.gz && gzip -c utf16.log > utf16.gz"));
    const struct {
        const char *name;
        QByteArray bytes;
        bool binary;
    } cases[] = {
        {"text.log", utf8, false},
        {"nul.bin", withNul, true},
        {"short.bin", QByteArray("a\0b", 3), true}, // read whole
        {"controls.bin", QByteArray("\x01\x02\x03 abc").repeated(500), true},
        {"utf16.log", ReadFile(path(QStringLiteral("utf16.log"))), false},
        {"late-nul.log", QByteArray(64 * 1024, 'x') + '\0', false}, // after the first 64 KiB
        {"nul.gz", ReadFile(path(QStringLiteral("nul.gz"))), true},
        {"utf16.gz", ReadFile(path(QStringLiteral("utf16.gz"))), false},
        {"text-again.log", utf8, false}, // after a binary one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Document::Layout> opened = Open(QString::fromLatin1(c.name), c.bytes, 1);
        ASSERT_TRUE(opened.ok()) << opened.error().reason.toStdString();
        EXPECT_EQ(document->looksBinary(), c.binary);
        EXPECT_GT(document->length(), 0);
    }
    document->Close();
    EXPECT_FALSE(document->looksBinary());
}

TEST_F(DocumentTest, ClosingOrOpeningPartWayThroughAnUnpackingLeavesNothingBehind)
{
    RunShell(dir(), QStringLiteral("head -c 104857600 /dev/zero | gzip -1 -c > zeros.gz && "
                                   "printf 'small' > other.log"));
    const QString folder = dir() + QStringLiteral("FILEDATA");
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "another file opened" : "closed");
        bool told = false;
        QObject::connect(document.get(), &Document::blocksReady, document.get(),
                         [&] { told = true; });
        ASSERT_TRUE(document->Open(path(QStringLiteral("zeros.gz")), 1).ok());
        QDeadlineTimer deadline(10000);
        while (!told && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(told);
        ASSERT_TRUE(document->splitting());
        if (reopen)
            ASSERT_TRUE(document->Open(path(QStringLiteral("other.log")), 1).ok());
        else
            document->Close();
        EXPECT_FALSE(document->splitting());
        EXPECT_TRUE(Eventually([&] {
            return QDir(folder).entryList({QStringLiteral("zeros.gz*")}, QDir::Files).isEmpty();
        }));
        document->disconnect();
        document->Close();
    }
}

// A search started before a compressed file's text is known to be short
// waits for blocks that never come: when the text turns out whole, the
// search is told as stopped, never left running.
TEST_F(DocumentTest, ASearchWaitingForBlocksOfATextThatTurnsOutWholeIsToldStopped)
{
    WriteFile(path(QStringLiteral("short.log")), "a short log\nwith a hit\n");
    RunShell(dir(), QStringLiteral("gzip -k short.log"));
    std::optional<SearchSummary> finished;
    QObject::connect(document.get(), &Document::searchFinished, document.get(),
                     [&](const SearchSummary &summary) { finished = summary; });
    ASSERT_TRUE(document->Open(path(QStringLiteral("short.log.gz")), 1).ok());
    const Result<Matcher> matcher = Matcher::Create(QStringLiteral("hit"), SearchOptions{});
    ASSERT_TRUE(matcher.ok());
    document->StartSearch(SearchRequest{}, matcher.value()); // before the unpacking is told
    QDeadlineTimer deadline(10000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(finished->stopped);
    EXPECT_TRUE(document->whole());
    EXPECT_FALSE(document->searching());
}

// Two documents (two windows) open files of the same name: the second's
// blocks have names of their own, and everything that reads or writes them
// (the view, a search begun before the names were claimed, following) keeps
// to them, never to the first's; each close removes only its own.
TEST_F(DocumentTest, AFileOfTheSameNameAsAnotherWindowsIsReadSearchedAndFollowedInItsOwnBlocks)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a"))) &&
                QDir().mkpath(path(QStringLiteral("b"))));
    QByteArray first, second;
    for (int i = 1; i <= 300; ++i)
        first += "alpha line " + QByteArray::number(i) + '\n';
    for (int i = 1; i <= 200; ++i)
        second += "beta " + QByteArray::number(i * 7) + " line\n";
    ASSERT_TRUE(Open(QStringLiteral("a/app.log"), first, 1).ok());
    const auto blocksOf = [](const Document &doc) {
        QByteArray bytes;
        for (std::int64_t n = 1; n <= doc.index().Count(); ++n)
            bytes += ReadFile(doc.BlockPath(n));
        return bytes;
    };
    ASSERT_EQ(blocksOf(*document), first);

    Document other(SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
    const QString secondPath = path(QStringLiteral("b/app.log"));
    WriteFile(secondPath, second);
    std::optional<SearchSummary> found;
    bool blockFailed = false;
    QObject::connect(&other, &Document::searchFinished, &other,
                     [&](const SearchSummary &summary) { found = summary; });
    QObject::connect(&other, &Document::searchBlockFailed, &other, [&] { blockFailed = true; });
    ASSERT_TRUE(other.Open(secondPath, 1).ok());
    const Result<Matcher> matcher = Matcher::Create(QStringLiteral("line"), SearchOptions{});
    ASSERT_TRUE(matcher.ok());
    other.StartSearch(SearchRequest{}, matcher.value()); // perhaps before its names are claimed
    QDeadlineTimer deadline(10000);
    while ((other.splitting() || !found) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(other.BlockPath(1).endsWith(QStringLiteral("/app.log(2)1")))
        << other.BlockPath(1).toStdString();
    EXPECT_EQ(blocksOf(other), second);
    EXPECT_EQ(blocksOf(*document), first);
    EXPECT_FALSE(blockFailed);
    const SearchSummary summary = found.value_or(SearchSummary{});
    EXPECT_FALSE(summary.failure.has_value());
    EXPECT_EQ(summary.linesWithHits, second.count('\n'));
    QByteArray viewed; // as the view reads the blocks
    for (std::int64_t n = 1; n <= other.index().Count(); ++n) {
        const Result<BlockText> block = other.ReadBlock(n);
        ASSERT_TRUE(block.ok()) << block.error().reason.toStdString();
        QByteArray bytes(static_cast<qsizetype>(block.value().source.size), '\0');
        ASSERT_TRUE(block.value().source.read(0, bytes.data(), bytes.size()));
        viewed += bytes;
    }
    EXPECT_EQ(viewed, second);

    // Followed, what the file gains goes into its own blocks, also when it
    // comes faster than a piece at a time (over a megabyte at once).
    ASSERT_TRUE(other.Follow(true).ok());
    QByteArray more;
    for (int i = 1; i <= 60000; ++i)
        more += "beta appended " + QByteArray::number(i) + '\n';
    QFile file(secondPath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(more);
    file.close();
    ASSERT_GT(more.size(), 1 << 20);
    QDeadlineTimer caughtUp(30000);
    while (other.index().Bytes() < second.size() + more.size() && !caughtUp.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(blocksOf(other), second + more);
    EXPECT_EQ(blocksOf(*document), first);

    const std::int64_t count = other.index().Count();
    other.Close();
    for (std::int64_t n = 1; n <= count; ++n)
        EXPECT_FALSE(QFileInfo::exists(dir() + QStringLiteral("FILEDATA/app.log(2)%1").arg(n)));
    EXPECT_EQ(blocksOf(*document), first);
}
