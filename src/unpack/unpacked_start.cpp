// SPDX-License-Identifier: GPL-3.0-or-later
#include "unpack/unpacked_start.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "unpack/decoder.h"
#include "unpack/packing.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// Size of each read from the file, both when scanning an xz file's indexes and when unpacking.
constexpr std::size_t InputPiece = 64 * 1024;

std::int64_t RecordedXzSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    // liblzma's file-info decoder takes the file size so that it can find the stream footers and
    // indexes, naming each place it needs through LZMA_SEEK_NEEDED; the UINT64_MAX memory limit
    // keeps it from failing on large indexes.
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index *index = nullptr;
    if (lzma_file_info_decoder(&stream, &index, UINT64_MAX,
                               static_cast<std::uint64_t>(st.st_size)) != LZMA_OK)
        return -1;
    std::vector<std::uint8_t> buffer(InputPiece);
    std::uint64_t position = 0;
    std::int64_t size = -1;
    for (;;) {
        // Reads again only when the decoder has taken all it was given; a seek empties the input
        // so that the next read starts at the position the decoder named.
        if (stream.avail_in == 0) {
            const ssize_t got =
                ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(position));
            // A read error or end of file before the indexes are complete leaves the size at -1.
            if (got <= 0)
                break;
            stream.next_in = buffer.data();
            stream.avail_in = static_cast<std::size_t>(got);
            position += static_cast<std::uint64_t>(got);
        }
        const lzma_ret code = lzma_code(&stream, LZMA_RUN);
        if (code == LZMA_SEEK_NEEDED) {
            position = stream.seek_pos;
            stream.avail_in = 0;
            continue;
        }
        // The indexes are complete: their combined uncompressed size is the text's length.
        if (code == LZMA_STREAM_END) {
            size = static_cast<std::int64_t>(lzma_index_uncompressed_size(index));
            break;
        }
        if (code != LZMA_OK)
            break;
    }
    if (index != nullptr)
        lzma_index_end(index, nullptr);
    lzma_end(&stream);
    return size;
}

std::int64_t RecordedZstdSize(int fd)
{
    std::uint8_t header[18] = {}; // the largest frame header
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got <= 0)
        return -1;
    // With fewer bytes than the frame header needs, or with no zstd frame there, the call reports
    // an error, and that gives -1.
    const unsigned long long size = ZSTD_getFrameContentSize(header, static_cast<std::size_t>(got));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR ||
        size > static_cast<unsigned long long>(INT64_MAX))
        return -1;
    return static_cast<std::int64_t>(size);
}

} // namespace

std::int64_t RecordedUnpackedSize(int fd, Packing packing)
{
    switch (packing) {
    case Packing::Xz: return RecordedXzSize(fd);
    case Packing::Zstd: return RecordedZstdSize(fd);
    default: return -1;
    }
}

Result<QByteArray> UnpackedStart(const QString &path, Packing packing, std::int64_t size)
{
    // UniqueFd closes the file on every return below.
    const UniqueFd fd(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return SystemError(errno);
    Result<std::unique_ptr<Decoder>> made = MakeDecoder(packing);
    if (!made.ok())
        return made.error();
    Decoder &decoder = *made.value();
    // Allocated at the full size asked for, then cut to what was written.
    QByteArray text(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::vector<std::uint8_t> input(InputPiece);
    std::size_t start = 0, end = 0;
    bool last = false;
    std::int64_t written = 0;
    while (written < size) {
        // Refills only a used-up buffer, and never after end of file; a read of 0 bytes sets
        // `last` so the decoder finishes.
        if (start == end && !last) {
            const ssize_t got = ::read(fd.get(), input.data(), input.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return SystemError(errno);
            start = 0;
            end = static_cast<std::size_t>(got);
            last = got == 0;
        }
        const Decoded d = decoder.Decode(input.data() + start, end - start, last,
                                         reinterpret_cast<std::uint8_t *>(text.data()) + written,
                                         static_cast<std::size_t>(size - written));
        start += d.read;
        written += static_cast<std::int64_t>(d.written);
        // A failure with no text yet is the call's error; with some text, that text is returned.
        if (d.error && written == 0)
            return *d.error;
        if (d.error || d.ended)
            break; // what came before the failure is the start; the split tells the failure
        // The decoder moved no bytes while input was left. For example, with 3 bytes left, they go
        // to the buffer's front and up to 65533 more are read after them, so the decoder sees them
        // together.
        if (d.read == 0 && d.written == 0 && start != end) {
            // A decoder that wants more than is left in the buffer: keep the rest, read more.
            const std::size_t left = end - start;
            std::memmove(input.data(), input.data() + start, left);
            const ssize_t got = ::read(fd.get(), input.data() + left, input.size() - left);
            if (got < 0)
                return SystemError(errno);
            start = 0;
            end = left + static_cast<std::size_t>(got);
            last = got == 0;
        }
    }
    // Shorter than `size` when the text ended or failed before reaching it.
    text.truncate(static_cast<qsizetype>(written));
    return text;
}

} // namespace tolvane
