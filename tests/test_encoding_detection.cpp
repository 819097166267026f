// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoded_texts.h"
#include "test_support.h"
#include "text/text_encoding.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tolvane;

using namespace encoded_texts;

namespace {

class EncodingDetectionTest : public TempTest {};

} // namespace

// Each text in each encoding it can be written in, short and long, whole and
// cut at an odd byte (in the middle of a unit or a character): UTF-16 without
// a byte-order mark is told by its units whatever the script; a byte
// encoding's file keeps its encoding, and never reads as UTF-16.
TEST_F(EncodingDetectionTest, Utf16WithoutAMarkIsToldInEveryScriptAndByteEncodingsKeepTheirs)
{
    for (const TextCase &c : TextCases) {
        for (const bool longText : {false, true}) {
            const QString text = longText ? Long(c.text) : c.text;
            for (const char *encoding : c.encodings) {
                const QByteArray bytes = ByIconv(dir(), text, encoding);
                SCOPED_TRACE(std::string(c.name) + (longText ? ", long, " : ", short, ") +
                             encoding + ", " + std::to_string(bytes.size()) + " bytes");
                ASSERT_GT(bytes.size(), longText ? 100 * 1024 : 100);
                EXPECT_EQ(DetectEncoding(bytes), QByteArray(encoding)) << "whole";
                const qsizetype odd = bytes.size() % 2 ? bytes.size() - 2 : bytes.size() - 1;
                EXPECT_EQ(DetectEncoding(bytes.first(odd)), QByteArray(encoding)) << "cut";
                const qsizetype mid = (bytes.size() / 2) | 1;
                EXPECT_EQ(DetectEncoding(bytes.first(mid)), QByteArray(encoding)) << "half";
            }
        }
    }
}

// Files that are no UTF-16 text, with zero bytes in them and line ends beside
// some: none reads as UTF-16.
TEST_F(EncodingDetectionTest, BinaryFilesAndTextWithNulsAreNoUtf16)
{
    const QByteArray program = ReadFile(QCoreApplication::applicationFilePath());
    const QByteArray packed =
        RunShell(dir(), QStringLiteral("head -c 300000 /dev/urandom | gzip -c"));
    const QByteArray log = EnglishText.toUtf8().repeated(50);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"this test program", program},
        {"its first 4 KiB", program.first(4096)},
        {"gzip data", packed},
        {"a PNG picture's start",
         QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000001000000010080600000000")},
        // What a crash leaves: the log's last lines, then zeros where it was to go on.
        {"a log ending in zeros", log + QByteArray(4096, '\0')},
        {"a log with zeros after a line end", log + QByteArray(1, '\0') + log},
        {"a Chinese log with zeros", ChineseText.toUtf8().repeated(20) + QByteArray(64, '\0')},
    };
    std::vector<std::pair<std::string, QByteArray>> all;
    for (const auto &c : cases)
        all.emplace_back(c.name, c.bytes);
    // Byte encodings' logs with a few zeros after a line end, and many.
    for (const TextCase &c : TextCases) {
        for (const char *encoding : c.encodings) {
            if (QByteArray(encoding).startsWith("UTF-16"))
                continue;
            const QByteArray shortText = ByIconv(dir(), c.text, encoding);
            const QByteArray longText = ByIconv(dir(), Long(c.text), encoding);
            for (const int zeros : {1, 2, 3, 8, 4096}) {
                const std::string name = std::string(c.name) + " in " + encoding + " with " +
                                         std::to_string(zeros) + " zeros";
                all.emplace_back(name, shortText + QByteArray(zeros, '\0'));
                all.emplace_back(name + ", long", longText + QByteArray(zeros, '\0'));
            }
        }
    }
    for (const auto &[name, bytes] : all) {
        SCOPED_TRACE(name);
        for (const qsizetype size : {bytes.size(), bytes.size() - 1}) {
            const QByteArray encoding = DetectEncoding(bytes.first(size));
            EXPECT_FALSE(encoding.startsWith("UTF-16")) << encoding.toStdString() << " " << size;
        }
    }
}
