// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/line_ends.h"
#include "text/looks_binary.h"
#include "text/text_codec.h"
#include "text/text_encoding.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class LooksBinaryTest : public TempTest {
protected:
    // Whether grep 3.8 calls `bytes`, as a file, binary: it says so on its
    // standard error (not when its output goes to /dev/null: it stops at the
    // first line found then). In the C locale every byte above 0x7F is a
    // character, as in any encoding this program reads.
    bool GrepSaysBinary(const QByteArray &bytes)
    {
        WriteFile(path(QStringLiteral("f")), bytes);
        return RunShell(dir(), QStringLiteral("LC_ALL=C grep '' f 2>&1 >lines; true"))
            .contains("binary file matches");
    }
};

// `count` bytes, `controls` of every ten of them C0 controls that text does
// not use, the rest letters.
QByteArray ControlsInTen(qsizetype count, int controls)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < count; ++i)
        bytes += i % 10 < controls ? static_cast<char>(1 + i % 8) : static_cast<char>('a' + i % 26);
    return bytes;
}

} // namespace

TEST_F(LooksBinaryTest, ANulOrMostlyControlsInTheFirst64KiBAsGrepAndTheEncodingTell)
{
    const QString chinese = QStringLiteral("2026-12-13 17:00 INFO 用户登录成功,耗时 12 ms\r\n");
    QByteArray program = ReadFile(QCoreApplication::applicationFilePath());
    program.truncate(BinarySampleSize);
    enum Grep { Agrees, SaysBinary, SaysText };
    const struct {
        const char *name;
        QByteArray head;
        bool binary;
        Grep grep; // what `grep` says of the file, where it disagrees
    } cases[] = {
        {"empty", QByteArray(), false, Agrees},
        {"an ASCII log", QByteArray("2026-12-13 started\n\tat main()\r\n").repeated(100), false,
         Agrees},
        {"UTF-8 Chinese", chinese.repeated(100).toUtf8(), false, Agrees},
        {"GB18030 Chinese", EncodeText(chinese.repeated(100), "GB18030"), false, Agrees},
        {"a log with colours and progress bars",
         QByteArray("\x1B[31mERROR\x1B[0m 10%\r50%\r100%\n\f\v").repeated(100), false, Agrees},
        {"one NUL in a text", QByteArray("some text\n").repeated(100) + '\0' + "more\n", true,
         Agrees},
        {"a NUL as the 65,536th byte", QByteArray(BinarySampleSize - 1, 'x') + '\0', true, Agrees},
        // Only the first 64 KiB are looked at; grep reads on.
        {"a NUL just after 64 KiB", QByteArray(BinarySampleSize, 'x') + '\0', false, SaysBinary},
        {"a PNG picture's start",
         QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000001000000010080600000000"), true,
         Agrees},
        {"this test program", program, true, Agrees},
        // Control characters beyond 30 %, no NUL: grep calls it text.
        {"a third controls", ControlsInTen(10000, 3) + ControlsInTen(500, 10), true, SaysText},
        {"DEL throughout", QByteArray("\x7F\x7Fz").repeated(1000), true, SaysText},
        {"30 % controls, no more", ControlsInTen(10000, 3), false, Agrees},
        {"bytes 1 to 255 over and over: a tenth are controls",
         [] {
             QByteArray bytes;
             for (int i = 0; i < 10000; ++i)
                 bytes += static_cast<char>(1 + i % 255);
             return bytes;
         }(),
         false, Agrees},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Told in the encoding the file opens in: a byte encoding, all of these.
        const QByteArray encoding = DetectEncoding(c.head);
        ASSERT_EQ(LineUnitOf(encoding), LineUnit::Byte) << encoding.toStdString();
        EXPECT_EQ(LooksBinary(c.head), c.binary);
        EXPECT_EQ(GrepSaysBinary(c.head), c.grep == Agrees ? c.binary : c.grep == SaysBinary);
    }
}

// A UTF-16 text's ASCII characters are half NUL bytes: grep calls it binary,
// but it opens as text, in the encoding detected, and it is read in units.
TEST_F(LooksBinaryTest, AUtf16TextIsReadInItsUnitsAndIsNoBinaryFile)
{
    const QString log = QStringLiteral("2026-12-13 17:00 INFO 用户 login ok\r\n").repeated(200);
    const struct {
        const char *name;
        QByteArray bytes;
        LineUnit unit;
        bool binary;
    } cases[] = {
        {"UTF-16LE with a mark", ByteOrderMark("UTF-16LE") + EncodeText(log, "UTF-16LE"),
         LineUnit::Utf16LE, false},
        {"UTF-16BE with a mark", ByteOrderMark("UTF-16BE") + EncodeText(log, "UTF-16BE"),
         LineUnit::Utf16BE, false},
        {"UTF-16LE without one", EncodeText(log, "UTF-16LE"), LineUnit::Utf16LE, false},
        {"UTF-16BE without one", EncodeText(log, "UTF-16BE"), LineUnit::Utf16BE, false},
        // A NUL character: two NUL bytes at a unit's place.
        {"UTF-16LE with a NUL", EncodeText(log + QChar(0) + log, "UTF-16LE"), LineUnit::Utf16LE,
         true},
        {"UTF-16LE mostly controls", EncodeText(QString(log.size(), QChar(0x7F)) + log, "UTF-16LE"),
         LineUnit::Utf16LE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineUnitOf(DetectEncoding(c.bytes)), c.unit);
        EXPECT_EQ(LooksBinary(c.bytes, c.unit), c.binary);
        // Taken as bytes, as grep takes them, each is binary.
        EXPECT_TRUE(LooksBinary(c.bytes));
        EXPECT_TRUE(GrepSaysBinary(c.bytes));
    }
    // A unit cut by the sample's end is not looked at.
    EXPECT_FALSE(LooksBinary(QByteArray("a\0b\0\0", 5), LineUnit::Utf16LE));
}
