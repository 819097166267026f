#include "block_store/numbers.h"
#include "block_store/paths.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

TEST(GetTempDir, UsesAnAbsoluteTmpdirWholeAndEndsInASeparator)
{
    const std::string longDir = "/" + std::string(150, 'd');
    const struct {
        std::optional<std::string> tmpdir; // empty: unset
        std::string expected;
    } cases[] = {
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
        {"relative/dir", "/tmp/"},
        {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"},
        {longDir, longDir + "/"},
    };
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
    EXPECT_EQ(BlockPath(QStringLiteral("/tmp/"), QStringLiteral("/d/logs/big.log"), 12),
              QStringLiteral("/tmp/FILEDATA/big.log12"));
    EXPECT_EQ(BlockPath(QStringLiteral("/tmp/"), QStringLiteral("big"), 1),
              QStringLiteral("/tmp/FILEDATA/big1"));
}

TEST(Numbers, RoundHalvesToEvenAndWriteRealsShort)
{
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(39062.5), 39062);
    EXPECT_EQ(RoundHalfEven(1.37), 1);
    EXPECT_EQ(RoundToInt32(3e9), std::nullopt);
    EXPECT_EQ(RoundToInt32(-2.5), -2);

    EXPECT_EQ(FormatReal(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(FormatReal(3), QStringLiteral("3"));
    EXPECT_EQ(FormatReal(0.25), QStringLiteral("0.25"));
    EXPECT_EQ(FormatReal(1234567.125), QStringLiteral("1234567.125"));
}
