#include "block_store/block_folder.h"
#include "block_store/paths.h"
#include "block_store/split_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecordedStatus : public StatusLine {
public:
    QString text() const override { return m_text; }
    void setText(const QString &text) override { m_text = text; }
    QString m_text = QStringLiteral("状态: 正在等待打开文件...");
};

class SplitFileTest : public TempTest {
protected:
    SplitEnvironment env(std::int64_t freeBytes = std::int64_t{1} << 50) const
    {
        return SplitEnvironment{dir(), [freeBytes](const QString &) { return freeBytes; }};
    }
    QString folder() const { return dir() + QStringLiteral("FILEDATA"); }
    QString block(const QString &source, int n) const { return BlockPath(dir(), source, n); }
    QStringList blockNames() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    RecordedStatus status;
};

} // namespace

TEST_F(SplitFileTest, CutsTheFileIntoByteExactNumberedBlocks)
{
    const std::int64_t S = 1024; // 1 KB blocks
    const struct {
        std::int64_t length;
        std::vector<std::int64_t> blocks;
    } cases[] = {
        {1, {1}},
        {S, {S}},
        {S + S / 2, {S, S / 2}},
        {2 * S, {S, S}},
        {2 * S + 1, {S, S, 1}},
        {5 * S - 3, {S, S, S, S, S - 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const QString source = path(QStringLiteral("data-%1.log").arg(c.length));
        const QByteArray bytes = Pattern(c.length, static_cast<int>(c.length));
        WriteFile(source, bytes);

        const SplitResult result = SplitFile(source, status, 1, env());
        ASSERT_TRUE(result.ok) << result.warning.toStdString();
        EXPECT_TRUE(result.warning.isEmpty());
        ASSERT_EQ(result.blocks, static_cast<std::int64_t>(c.blocks.size()));
        std::int64_t offset = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const QString name = block(source, static_cast<int>(i + 1));
            EXPECT_EQ(ReadFile(name), bytes.mid(offset, c.blocks[i])) << name.toStdString();
            EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
            offset += c.blocks[i];
        }
        EXPECT_FALSE(QFileInfo::exists(block(source, static_cast<int>(c.blocks.size() + 1))));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SplitFileTest, ReportsSizeAndTimeOnTheStatusLine)
{
    const QString source = path(QStringLiteral("forty.bin"));
    MakeSparseFile(source, 40000000);
    const SplitResult result = SplitFile(source, status, 4096, env());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.blocks, 10);
    const QRegularExpression line(QRegularExpression::escape(source) +
                                  QStringLiteral(" 的大小是 40000000 Bytes,39062 K,载入时间: "
                                                 "[0-9]+(\\.[0-9]+)?秒$"));
    EXPECT_TRUE(line.match(status.text()).hasMatch()) << status.text().toStdString();
}

TEST_F(SplitFileTest, ASecondSplitRewritesEachBlockWithoutAStaleTail)
{
    const QString source = path(QStringLiteral("twice.txt"));
    const QByteArray bytes = Pattern(6 * 1024 + 10);
    WriteFile(source, bytes);
    ASSERT_TRUE(SplitFile(source, status, 4, env()).ok);
    ASSERT_TRUE(SplitFile(source, status, 1, env()).ok);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(ReadFile(block(source, i)), bytes.mid((i - 1) * 1024, 1024)) << i;

    // A shorter file afterwards leaves the higher blocks of the earlier split in place.
    WriteFile(source, bytes.left(1500));
    ASSERT_TRUE(SplitFile(source, status, 1, env()).ok);
    EXPECT_EQ(ReadFile(block(source, 2)), bytes.mid(1024, 476));
    EXPECT_EQ(ReadFile(block(source, 3)), bytes.mid(2048, 1024));
}

TEST_F(SplitFileTest, ASourceNameWithoutSeparatorIsUsedWhole)
{
    WriteFile(path(QStringLiteral("plain")), Pattern(3000));
    ASSERT_TRUE(QDir::setCurrent(dir()));
    ASSERT_TRUE(SplitFile(QStringLiteral("plain"), status, 1, env()).ok);
    EXPECT_EQ(blockNames(), (QStringList{"plain1", "plain2", "plain3"}));
}

TEST_F(SplitFileTest, ATemporaryDirectoryOfAnyLengthIsUsedWhole)
{
    const QString longDir = dir() + QString(150, QLatin1Char('t')) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(longDir));
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(2500));
    ASSERT_TRUE(QDir::setCurrent(dir()));
    const SplitResult result = SplitFile(source, status, 1, SplitEnvironment{longDir, env().freeSpace});
    ASSERT_TRUE(result.ok) << result.warning.toStdString();
    EXPECT_EQ(ReadFile(longDir + QStringLiteral("FILEDATA/big.log3")), Pattern(2500).mid(2048));
    EXPECT_FALSE(QFileInfo::exists(dir() + QStringLiteral("FILEDATA")));
    ClearBlockFolder(longDir);
    EXPECT_FALSE(QFileInfo::exists(longDir + QStringLiteral("FILEDATA")));
}

TEST_F(SplitFileTest, RefusesWhenTheFileDoesNotFitTheFreeSpace)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3 * 512 * 1024));
    const std::int64_t length = 3 * 512 * 1024;
    for (const std::int64_t freeBytes : {length - 1, length}) {
        status.setText(QStringLiteral("old"));
        const SplitResult result = SplitFile(source, status, 512, env(freeBytes));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.warning, QStringLiteral("程序需要 1.5 M的临时空间,请释放C:\\盘部分文件后重新再试！"));
        EXPECT_EQ(status.text(), QString());
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
    EXPECT_TRUE(SplitFile(source, status, 512, env(length + 1)).ok);
}

TEST_F(SplitFileTest, RefusesMoreThan32767BlocksBeforeWritingAnything)
{
    const QString source = path(QStringLiteral("huge.bin"));
    MakeSparseFile(source, std::int64_t{32767} * 1024 * 3 + 1);
    const SplitResult result = SplitFile(source, status, 3, env());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.warning.contains(QStringLiteral("32768 块"))) << result.warning.toStdString();
    EXPECT_TRUE(result.warning.contains(QStringLiteral("至少 4 K"))) << result.warning.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(SplitFileTest, HandlesFilesOfTwoGigabytesAndMore)
{
    // Mostly a hole; the bytes that matter sit past the 2 GiB mark.
    const QString source = path(QStringLiteral("large.bin"));
    const std::int32_t blockKB = 1 << 20;
    const std::int64_t blockBytes = std::int64_t{blockKB} * 1024;
    const std::int64_t length = 2 * blockBytes + 4100;
    MakeSparseFile(source, length);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(2 * blockBytes));
    const QByteArray tail = Pattern(4100, 9);
    ASSERT_EQ(file.write(tail), tail.size());
    file.close();

    // Refused for space first: the figure is the whole 64-bit length.
    SplitResult result = SplitFile(source, status, blockKB, env(length - 1));
    EXPECT_EQ(result.warning, QStringLiteral("程序需要 2048.0039100647 M的临时空间,请释放C:\\盘部分文件后重新再试！"));

    result = SplitFile(source, status, blockKB, env());
    ASSERT_TRUE(result.ok) << result.warning.toStdString();
    EXPECT_EQ(result.blocks, 3);
    EXPECT_EQ(ReadFile(block(source, 3)), tail);
    EXPECT_EQ(QFileInfo(block(source, 2)).size(), blockBytes);
    EXPECT_TRUE(status.text().contains(QStringLiteral(" 的大小是 %1 Bytes,").arg(length)));
}

TEST_F(SplitFileTest, ABlockSizeOutsideTheRangeFailsWithTheFailureLine)
{
    const QString source = path(QStringLiteral("x.log"));
    WriteFile(source, Pattern(10));
    for (const std::int32_t size : {0, -1, MaxBlockSizeKB + 1}) {
        const SplitResult result = SplitFile(source, status, size, env());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.warning, QStringLiteral("打开 ") + source + QStringLiteral(" 文件失败"));
        EXPECT_EQ(status.text(), result.warning);
    }
}

TEST_F(SplitFileTest, ASourceThatCannotBeReadFailsWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.log"))));
    const struct {
        QString source;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("missing.log")), QStringLiteral("文件或文件夹不存在")},
        {path(QStringLiteral("folder.log")), QStringLiteral("这是一个文件夹,不是文件")},
    };
    for (const auto &c : cases) {
        const SplitResult result = SplitFile(c.source, status, 1, env());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.warning, QStringLiteral("打开 ") + c.source + QStringLiteral(" 文件失败\n") + c.reason);
        EXPECT_TRUE(status.text().startsWith(c.source + QStringLiteral(" 的大小是 0 Bytes,0 K")));
    }
}

TEST_F(SplitFileTest, UsesOnlyAPrivateBlockFolder)
{
    const QString source = path(QStringLiteral("big.log"));
    WriteFile(source, Pattern(3000));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"a link to another folder",
         [&] {
             QDir().mkpath(elsewhere);
             QFile::link(elsewhere, folder());
         }},
        {"a plain file", [&] { WriteFile(folder(), "not a folder"); }},
        {"owned by another user",
         [&] {
             ::mkdir(QFile::encodeName(folder()).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
         }},
        {"open to others",
         [&] {
             ::mkdir(QFile::encodeName(folder()).constData(), 0700);
             ::chmod(QFile::encodeName(folder()).constData(), 0755);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const SplitResult result = SplitFile(source, status, 1, env());
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.warning.contains(folder())) << result.warning.toStdString();
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
    }
}

TEST_F(SplitFileTest, NeverWritesThroughALinkPlantedAsABlock)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(3000);
    WriteFile(source, bytes);
    const QString victim = path(QStringLiteral("victim.txt"));
    WriteFile(victim, "precious");
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(victim, block(source, 2)));

    ASSERT_TRUE(SplitFile(source, status, 1, env()).ok);
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(block(source, 2)).isSymLink());
    EXPECT_EQ(ReadFile(block(source, 2)), bytes.mid(1024, 1024));
}

TEST_F(SplitFileTest, AWriteThatFailsPartWayIsAFailureAndKeepsWhatWasWritten)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(3 * 2048);
    WriteFile(source, bytes);

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const SplitResult result = SplitFile(source, status, 2, env());
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.warning.startsWith(QStringLiteral("打开 ") + source + QStringLiteral(" 文件失败\n")));
    EXPECT_TRUE(result.warning.contains(QStringLiteral("文件太大"))) << result.warning.toStdString();
    EXPECT_EQ(ReadFile(block(source, 1)), bytes.left(1000));
}

TEST_F(SplitFileTest, ABlockThatCannotBeCreatedFailsAfterTheBlocksBeforeIt)
{
    const QString source = path(QStringLiteral("big.log"));
    const QByteArray bytes = Pattern(5 * 1024);
    WriteFile(source, bytes);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
    ASSERT_TRUE(QDir().mkpath(block(source, 3) + QStringLiteral("/inside")));

    const SplitResult result = SplitFile(source, status, 1, env());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.blocks, 2);
    EXPECT_EQ(result.warning, QStringLiteral("打开 ") + source + QStringLiteral(" 文件失败\n无法创建文件块 ") +
                                  block(source, 3) + QStringLiteral(": 这是一个文件夹,不是文件"));
    EXPECT_EQ(ReadFile(block(source, 1)) + ReadFile(block(source, 2)), bytes.left(2048));
}

TEST_F(SplitFileTest, ProgressIsReportedAndCanStopTheSplit)
{
    const QString source = path(QStringLiteral("big.log"));
    MakeSparseFile(source, std::int64_t{512} << 20);
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    SplitEnvironment slow = env();
    slow.progress = [&](std::int64_t done, std::int64_t total) {
        calls.emplace_back(done, total);
        return false;
    };
    // Small blocks make the split long enough for the first report.
    const SplitResult result = SplitFile(source, status, 32, slow);
    if (calls.empty())
        GTEST_SKIP() << "the split ended before its first report";
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.warning.isEmpty());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, std::int64_t{512} << 20);
    EXPECT_LT(result.blocks, 512 * 32);
}

TEST_F(SplitFileTest, FallsBackToTheBufferAcrossFileSystems)
{
    // /dev/shm is another file system than the test's folder on most machines;
    // the copy must come out the same either way.
    QTemporaryDir shm(QStringLiteral("/dev/shm/tolvane-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm";
    const QString source = shm.path() + QStringLiteral("/other-fs.log");
    const QByteArray bytes = Pattern(10 * 1024 + 5);
    WriteFile(source, bytes);
    const SplitResult result = SplitFile(source, status, 4, env());
    ASSERT_TRUE(result.ok) << result.warning.toStdString();
    EXPECT_EQ(result.blocks, 3);
    EXPECT_EQ(ReadFile(block(source, 1)) + ReadFile(block(source, 2)) + ReadFile(block(source, 3)),
              bytes);
}
