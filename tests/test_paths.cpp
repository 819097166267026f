// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/native_path.h"
#include "base/numbers.h"
#include "block_store/block_names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tolvane;

// The name is the text after the last '/'. It is the whole string when there is no '/', and empty
// when the path ends in one.
TEST(GetFileName, TakesTheTextAfterTheLastSeparator)
{
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"/var/log/big.log", "big.log"},
        {"big.log", "big.log"},
        {"/var/log/", ""},
        {"", ""},
        {"/data/大文件 2024.txt", "大文件 2024.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// When TMPDIR is unset, empty or relative, the result falls back to "/tmp/". An absolute TMPDIR is
// used unshortened, as the 151-character case shows, and gets a '/' added only when it lacks one.
TEST(GetTempDir, UsesAnAbsoluteTmpdirWholeAndEndsInASeparator)
{
    const std::string longDir = "/" + std::string(150, 'd');
    const struct {
        std::optional<std::string> tmpdir; // empty: unset
        std::string expected;
    } cases[] = {
        {std::nullopt, "/tmp/"},    {"", "/tmp/"},
        {"relative/dir", "/tmp/"},  {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"}, {longDir, longDir + "/"},
    };
    // TMPDIR is saved here and restored after the loop, so later tests in this process see it
    // unchanged.
    const char *old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    for (const auto &c : cases) {
        if (c.tmpdir)
            setenv("TMPDIR", c.tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(GetTempDir().toStdString(), c.expected) << c.tmpdir.value_or("(unset)");
    }
    if (saved)
        setenv("TMPDIR", saved->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(BlockPath, IsTheFolderTheSourceNameAndTheNumber)
{
    // The block path is the temp folder, then "FILEDATA/", then the source's file name with the
    // block number appended with no separator.
    EXPECT_EQ(BlockPath(QStringLiteral("/tmp/"), QStringLiteral("/d/logs/big.log"), 12),
              QStringLiteral("/tmp/FILEDATA/big.log12"));
    EXPECT_EQ(BlockPath(QStringLiteral("/tmp/"), QStringLiteral("big"), 1),
              QStringLiteral("/tmp/FILEDATA/big1"));
}

TEST(Numbers, RoundHalvesToEvenAndWriteRealsShort)
{
    // Exact halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, and 39062.5 gives
    // 39062.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(39062.5), 39062);
    EXPECT_EQ(RoundHalfEven(1.37), 1);
    // 3e9 is above the 32-bit maximum of 2147483647, so there is no value; -2.5 gives -2, its even
    // neighbour.
    EXPECT_EQ(RoundToInt32(3e9), std::nullopt);
    EXPECT_EQ(RoundToInt32(-2.5), -2);

    // Only the digits needed are written: 3 gives "3" with no ".0".
    EXPECT_EQ(FormatReal(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(FormatReal(3), QStringLiteral("3"));
    EXPECT_EQ(FormatReal(0.25), QStringLiteral("0.25"));
    EXPECT_EQ(FormatReal(1234567.125), QStringLiteral("1234567.125"));
}

// Every byte string must come back from NativePath unchanged, invalid UTF-8 included. The decoded
// text is checked only where the bytes are valid UTF-8.
TEST(NativePath, EveryNameComesBackAsTheBytesItWas)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QString shown; // empty: not checked
    } cases[] = {
        {"ASCII", "/var/log/app.log", QStringLiteral("/var/log/app.log")},
        {"UTF-8 Chinese", "/data/\xE4\xB8\xAD\xE6\x96\x87.txt", QStringLiteral("/data/中文.txt")},
        {"emoji", "/x/\xF0\x9F\x98\x80", QStringLiteral("/x/😀")},
        {"GBK", "/data/\xD6\xD0\xCE\xC4.log", QString()},
        {"GBK between UTF-8", "/\xE4\xB8\xAD/\xD6\xD0/\xE6\x96\x87", QString()},
        {"a lone byte above 0x7F",
         "a\x80"
         "b\xFF",
         QString()},
        {"a cut sequence at the end", "name\xE4\xB8", QString()},
        {"a surrogate written as UTF-8", "x\xED\xA0\x80y", QString()},
        {"an overlong slash", "x\xC0\xAFy", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathFromNative(c.bytes);
        EXPECT_EQ(NativePath(path), c.bytes);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(path, c.shown);
        }
    }
    // A name whose escapes are kept through the block names made from it.
    const QString gbk = PathFromNative("/data/\xD6\xD0\xCE\xC4.log");
    // The block name keeps the escaped bytes, so its native form is the original name bytes
    // followed by "12".
    EXPECT_EQ(NativePath(BlockFileName(gbk, 12)), QByteArray("\xD6\xD0\xCE\xC4.log12"));
}
