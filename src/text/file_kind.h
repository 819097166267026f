// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace tolvane {

// How many bytes of a file's beginning its kind is told by.
constexpr qsizetype KindSampleSize = qsizetype{64} * 1024;

// What a file is, in libmagic's words (the library `file` uses).
struct FileKind {
    // "ELF 64-bit LSB pie executable, x86-64, version 1 (SYSV)", "ISO-8859 text",
    // "data", ...; empty when the kind is unknown (no database).
    QString description;
    QByteArray mimeType; // "application/x-pie-executable", "text/plain", ...
    QByteArray charset;  // "binary" unless libmagic reads the bytes as text: "utf-8", ...

    // libmagic names a kind that is not text: neither a text/ type nor one of
    // the texts in other types (JSON, XML), and its bytes are not read as text
    // either. Plain "data" (what it calls bytes it knows nothing of, such as
    // many GB18030 logs) and an empty file are no such kind.
    bool namedNotText() const;
};

// libmagic's database, loaded on first use. A database that cannot be loaded
// names nothing: every kind is unknown.
class FileKinds {
public:
    // The database at `database` (a compiled .mgc file), or libmagic's own
    // (where $MAGIC says, else the system's) when null.
    explicit FileKinds(const char *database = nullptr);
    ~FileKinds();
    FileKinds(const FileKinds &) = delete;
    FileKinds &operator=(const FileKinds &) = delete;

    // The one every caller shares; safe from any thread.
    static FileKinds &System();

    bool loaded() const;
    // The kind of a file that begins with `head`; only its first
    // KindSampleSize bytes are looked at.
    FileKind Of(QByteArrayView head);
    // The kind of a file that begins with `head` where libmagic names one
    // that is not text, else an unknown kind. Text is told in a fraction of
    // Of()'s time (a log's 64 KiB: 0.3 ms against 4), since libmagic's
    // text tests run only once its other tests named something.
    FileKind NotTextOf(QByteArrayView head);

private:
    struct Cookie;
    std::unique_ptr<Cookie> m_cookie;
};

} // namespace tolvane
