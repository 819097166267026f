// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"
#include "text/file_kind.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Files as the programs that write them write them, by Python: a PNG picture, a PDF with a
// compressed page, logs in GB18030 (one with NUL line ends, as some loggers write), JSON.
const char *const MakeFiles = R"(set -e
python3 - <<'PY'
import json, struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + bytes(range(48)) for _ in range(16))
open('picture.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 2, 0, 0, 0))
    + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
page = zlib.compress(b'BT /F1 12 Tf 72 712 Td (Hello) Tj ET\n' * 20)
open('paper.pdf', 'wb').write(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Length ' + str(len(page)).encode() + b' /Filter /FlateDecode >>\nstream\n'
    + page + b'\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n')
open('ascii.pdf', 'w').write('%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n')
log = ''.join('2026-12-14 09:00:%02d INFO 用户 zhang.san 登录成功,耗时 %d ms\n' % (i % 60, i) for i in range(2000))
open('gb18030.log', 'wb').write(log.encode('gb18030'))
open('gb18030-nul.log', 'wb').write(log.encode('gb18030').replace(b'\n', b'\0\n'))
open('utf8.json', 'w', encoding='utf-8').write(json.dumps({'用户': 'zhang.san', 'ids': list(range(50))}, ensure_ascii=False))
open('lines.ndjson', 'w').write(''.join(json.dumps({'n': i, 'msg': 'ok'}) + '\n' for i in range(50)))
open('utf16.log', 'wb').write(log.encode('utf-16'))
open('page.xml', 'w').write('<?xml version="1.0"?>\n<log><line>ok</line></log>\n')
open('run.sh', 'w').write('#!/bin/sh\necho hello\n')
open('empty', 'w').close()
PY
sqlite3 data.sqlite 'create table t(a, b); insert into t values (1, "日志");'
cp "$PROGRAM" program
)";

class FileKindTest : public TempTest {};

} // namespace

// What libmagic names each file, and whether that is a kind that is not text, beside what
// `file` (its own command) says of the same bytes.
TEST_F(FileKindTest, NamesWhatLibmagicNamesAndTellsTextFromOtherKinds)
{
    ASSERT_TRUE(FileKinds::System().loaded());
    qputenv("PROGRAM", QFile::encodeName(QCoreApplication::applicationFilePath()));
    RunShell(dir(), QString::fromUtf8(MakeFiles));
    const struct {
        const char *name;
        bool notText;
    } cases[] = {
        {"program", true},          // ELF
        {"picture.png", true},      // PNG image data
        {"data.sqlite", true},      // SQLite 3.x database
        {"paper.pdf", true},        // PDF document, binary streams
        {"ascii.pdf", false},       // a PDF all in ASCII reads as text
        {"gb18030.log", false},     // ISO-8859 text
        {"gb18030-nul.log", false}, // data
        {"utf8.json", false},       // application/json
        {"lines.ndjson", false},    // application/x-ndjson
        {"utf16.log", false},       // text/plain; charset=utf-16le
        {"page.xml", false},        // text/xml
        {"run.sh", false},          // text/x-shellscript
        {"empty", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // `file` reads the first 64 KiB only, as the kind is told by them.
        QByteArray head = ReadFile(path(name));
        head.truncate(KindSampleSize);
        WriteFile(path(QStringLiteral("head")), head);
        const FileKind kind = FileKinds::System().Of(head);
        EXPECT_EQ(kind.namedNotText(), c.notText)
            << kind.description.toStdString() << " | " << kind.mimeType.toStdString() << "; "
            << kind.charset.toStdString();
        // The quick look names the same kinds, and nothing for the others.
        const FileKind quick = FileKinds::System().NotTextOf(head);
        EXPECT_EQ(quick.namedNotText(), c.notText);
        EXPECT_EQ(quick.description, c.notText ? kind.description : QString());
        // Of bytes rather than a file, nothing is "inode/x-empty".
        EXPECT_EQ(kind.mimeType + "; charset=" + kind.charset,
                  RunShell(dir(), QStringLiteral("file -b --mime head"))
                      .trimmed()
                      .replace("inode/x-empty", "application/x-empty"));
        // Without its ELF reader, which reads a file's program headers but not bytes given.
        EXPECT_EQ(
            kind.description,
            QString::fromUtf8(RunShell(dir(), QStringLiteral("file -b -e elf head")).trimmed()));
    }
}

// Without its database libmagic names nothing, and nothing is asked about.
TEST_F(FileKindTest, WithoutItsDatabaseIsUnknown)
{
    FileKinds missing(QFile::encodeName(path(QStringLiteral("no.mgc"))).constData());
    EXPECT_FALSE(missing.loaded());
    const FileKind kind = missing.Of(ReadFile(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(kind.description.isEmpty());
    EXPECT_FALSE(kind.namedNotText());
}

// One database for every thread: each asks in turn, none reads another's answer.
TEST_F(FileKindTest, IsSafeFromSeveralThreads)
{
    const QByteArray program =
        ReadFile(QCoreApplication::applicationFilePath()).left(KindSampleSize);
    const QByteArray text = QByteArray("2026-12-14 09:00:01 INFO started\n").repeated(500);
    const FileKind programKind = FileKinds::System().Of(program);
    const FileKind textKind = FileKinds::System().Of(text);
    ASSERT_NE(programKind.mimeType, textKind.mimeType);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const bool odd = (i + t) % 2 == 1;
                const FileKind kind = FileKinds::System().Of(odd ? program : text);
                const FileKind &expected = odd ? programKind : textKind;
                wrong[t] +=
                    kind.description != expected.description || kind.mimeType != expected.mimeType;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
