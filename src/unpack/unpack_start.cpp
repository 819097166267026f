// SPDX-License-Identifier: GPL-3.0-or-later
#include "unpack/unpack_start.h"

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
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Opens a compressed file and decodes up to `size` bytes of its text into a new UnpackStart, which
// keeps the decoder, the untaken input, the read offset and, if decoding stopped, the Decoded that
// stopped it. The file is read with pread at start->readTo in pieces of this size, so the
// descriptor's own offset is never used. RecordedUnpackedSize gives the text length the file
// records, from the xz index or the first zstd frame header, or -1 for other packings or when none
// can be read.
constexpr std::size_t InputPiece = std::size_t{64} * 1024;

// liblzma's file-info decoder reads the index from the file's end, asking for seeks, so the loop
// reads wherever it is sent; UINT64_MAX puts no memory limit on it.
std::int64_t RecordedXzSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index *index = nullptr;
    if (lzma_file_info_decoder(&stream, &index, UINT64_MAX,
                               static_cast<std::uint64_t>(st.st_size)) != LZMA_OK)
        return -1;
    std::vector<std::uint8_t> buffer(InputPiece);
    std::uint64_t position = 0;
    std::int64_t size = -1;
    for (;;) {
        // New bytes are read only after the decoder has taken all it was given.
        if (stream.avail_in == 0) {
            const ssize_t got =
                ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(position));
            // End of file or a read error leaves size at -1.
            if (got <= 0)
                break;
            stream.next_in = buffer.data();
            stream.avail_in = static_cast<std::size_t>(got);
            position += static_cast<std::uint64_t>(got);
        }
        const lzma_ret code = lzma_code(&stream, LZMA_RUN);
        if (code == LZMA_SEEK_NEEDED) {
            // Bytes still buffered came from the old position, so they are dropped before reading
            // at seek_pos.
            position = stream.seek_pos;
            stream.avail_in = 0;
            continue;
        }
        if (code == LZMA_STREAM_END) {
            // The index covers every stream, so this is the text length of the whole file.
            size = static_cast<std::int64_t>(lzma_index_uncompressed_size(index));
            break;
        }
        if (code != LZMA_OK)
            break;
    }
    // Both the index and the stream are freed on every path out of the loop.
    if (index != nullptr)
        lzma_index_end(index, nullptr);
    lzma_end(&stream);
    return size;
}

// Only the first frame's header is read, up to 18 bytes; a shorter file gives whatever pread
// returned.
std::int64_t RecordedZstdSize(int fd)
{
    std::uint8_t header[18] = {}; // the largest frame header
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got <= 0)
        return -1;
    const unsigned long long size = ZSTD_getFrameContentSize(header, static_cast<std::size_t>(got));
    // A size the frame does not record, an unreadable header, or one beyond int64 all give -1.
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

// The descriptor is closed by UniqueFd whenever this returns; with size 0 nothing is read or
// decoded and the text is empty.
Result<std::shared_ptr<UnpackStart>> StartUnpacking(const QString &path, Packing packing,
                                                    std::int64_t size)
{
    const UniqueFd fd(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return SystemError(errno);
    Result<std::unique_ptr<Decoder>> made = MakeDecoder(packing);
    if (!made.ok())
        return made.error();
    auto start = std::make_shared<UnpackStart>();
    start->packing = packing;
    start->decoder = std::move(made.value());
    // The text is sized up front and decoded straight into, then cut to what was written.
    start->text.resize(static_cast<qsizetype>(size));
    std::vector<std::uint8_t> &input = start->input;
    std::size_t taken = 0; // of `input`
    // Reads more behind what is left untaken: a decoder may want more than it has.
    const auto readMore = [&]() -> Result<void> {
        input.erase(input.begin(), input.begin() + static_cast<long>(taken));
        taken = 0;
        const std::size_t had = input.size();
        input.resize(had + InputPiece);
        const ssize_t got =
            ::pread(fd.get(), input.data() + had, InputPiece, static_cast<off_t>(start->readTo));
        if (got < 0)
            return SystemError(errno);
        input.resize(had + static_cast<std::size_t>(got));
        start->readTo += got;
        start->last = got == 0;
        return {};
    };
    std::int64_t written = 0;
    while (written < size) {
        // Input is read only after the decoder has taken all of it, unless the file has ended.
        if (taken == input.size() && !start->last)
            if (const Result<void> read = readMore(); !read)
                return read.error();
        Decoded d =
            start->decoder->Decode(input.data() + taken, input.size() - taken, start->last,
                                   reinterpret_cast<std::uint8_t *>(start->text.data()) + written,
                                   static_cast<std::size_t>(size - written));
        taken += d.read;
        written += static_cast<std::int64_t>(d.written);
        // A failure before any text fails the whole start; after some text, the text is kept and
        // the error is stored in end.
        if (d.error && written == 0)
            return *d.error;
        if (d.error || d.ended) {
            start->end = std::move(d); // the rest of the unpacking tells it
            break;
        }
        // No progress means the decoder needs more than it has, such as a header cut at the
        // piece's end; on the last input that cannot happen, so the data is Truncated.
        if (d.read == 0 && d.written == 0) {
            if (start->last)
                return TruncatedData(); // a decoder that stalls on the last input
            if (const Result<void> read = readMore(); !read)
                return read.error();
        }
    }
    // Only untaken bytes stay in input, matching readTo.
    input.erase(input.begin(), input.begin() + static_cast<long>(taken));
    // Shorter than size when the text ended or failed early.
    start->text.truncate(static_cast<qsizetype>(written));
    return start;
}

} // namespace tolvane
