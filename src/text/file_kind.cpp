// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/file_kind.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <magic.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tolvane {

namespace {

// Types libmagic gives texts outside text/: these read as text whatever their bytes.
constexpr std::array<const char *, 6> TextLikeTypes = {
    "application/json",         "application/x-ndjson", "application/xml",
    "application/x-empty",      "inode/x-empty",
    "application/octet-stream", // "data": bytes it names nothing, as many GB18030 logs
};

} // namespace

bool FileKind::namedNotText() const
{
    if (description.isEmpty() || mimeType.isEmpty())
        return false; // unknown: as before there was a database
    if (mimeType.startsWith("text/") || mimeType.endsWith("+xml") || mimeType.endsWith("+json"))
        return false;
    if (std::any_of(TextLikeTypes.begin(), TextLikeTypes.end(),
                    [this](const char *type) { return mimeType == type; }))
        return false;
    // A PostScript program or a PDF written all in ASCII reads as text as it stands.
    return charset == "binary";
}

// One magic_t: libmagic's calls on it are not safe from two threads at once.
struct FileKinds::Cookie {
    std::mutex lock;
    magic_t magic = nullptr;
};

FileKinds::FileKinds(const char *database) : m_cookie(std::make_unique<Cookie>())
{
    m_cookie->magic = magic_open(MAGIC_NONE);
    if (!m_cookie->magic)
        return;
    if (magic_load(m_cookie->magic, database) != 0) {
        magic_close(m_cookie->magic);
        m_cookie->magic = nullptr;
        return;
    }
    // Only what it is given is read; no more than the sample is looked into.
    const std::size_t bytesMax = KindSampleSize;
    magic_setparam(m_cookie->magic, MAGIC_PARAM_BYTES_MAX, &bytesMax);
}

FileKinds::~FileKinds()
{
    if (m_cookie->magic)
        magic_close(m_cookie->magic);
}

FileKinds &FileKinds::System()
{
    static FileKinds kinds; // loaded once, by whichever thread asks first
    return kinds;
}

bool FileKinds::loaded() const
{
    return m_cookie->magic != nullptr;
}

FileKind FileKinds::Of(QByteArrayView head)
{
    FileKind kind;
    if (!m_cookie->magic)
        return kind;
    head = head.first(std::min(head.size(), KindSampleSize));
    const std::scoped_lock locked(m_cookie->lock);
    const auto ask = [&](int flags) {
        if (magic_setflags(m_cookie->magic, flags) != 0)
            return QByteArray();
        const char *said =
            magic_buffer(m_cookie->magic, head.data(), static_cast<std::size_t>(head.size()));
        return said ? QByteArray(said) : QByteArray();
    };
    const QByteArray description = ask(MAGIC_NONE);
    const QByteArray mime = ask(MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING); // "type; charset=x"
    if (description.isEmpty() || mime.isEmpty())
        return kind;
    kind.description = QString::fromUtf8(description);
    const qsizetype semicolon = mime.indexOf(';');
    kind.mimeType = mime.left(semicolon).trimmed();
    if (semicolon >= 0) {
        const QByteArray rest = mime.mid(semicolon + 1).trimmed();
        if (rest.startsWith("charset="))
            kind.charset = rest.mid(8);
    }
    return kind;
}

FileKind FileKinds::NotTextOf(QByteArrayView head)
{
    if (!m_cookie->magic)
        return {};
    {
        const std::scoped_lock locked(m_cookie->lock);
        constexpr int quick = MAGIC_MIME_TYPE | MAGIC_NO_CHECK_TEXT | MAGIC_NO_CHECK_ENCODING |
                              MAGIC_NO_CHECK_JSON | MAGIC_NO_CHECK_CSV;
        const QByteArrayView sample = head.first(std::min(head.size(), KindSampleSize));
        if (magic_setflags(m_cookie->magic, quick) != 0)
            return {};
        const char *said =
            magic_buffer(m_cookie->magic, sample.data(), static_cast<std::size_t>(sample.size()));
        FileKind named;
        named.description = QStringLiteral("?");
        named.mimeType = said ? QByteArray(said) : QByteArray();
        named.charset = "binary";
        if (!named.namedNotText())
            return {};
    }
    FileKind kind = Of(head);
    return kind.namedNotText() ? kind : FileKind{};
}

} // namespace tolvane
