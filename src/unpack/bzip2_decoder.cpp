// SPDX-License-Identifier: GPL-3.0-or-later
// bzip2 through libbz2, stream after stream (as `cat a.bz2 b.bz2` and the
// parallel compressors write them), as `bzip2 -dc` reads them.
#include "base/error.h"
#include "unpack/decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tolvane::detail {

namespace {

// Decodes bzip2 data as a run of concatenated streams, opening one libbz2 decompression context
// per stream in m_stream. Between streams it looks for "BZh" and a block-size digit '1' to '9' at
// the read position; after at least one stream, anything else ends the text as trailing bytes.
// m_inStream records whether m_stream holds a live context, and End must pair every successful
// init, at stream end and in the destructor. Within a call it keeps feeding the rest of the input
// and output room until the output is full, the input runs out or the data fails.
class Bzip2Decoder : public Decoder {
public:
    Bzip2Decoder() = default;
    // Frees a context still open when the decoder is dropped mid-stream.
    ~Bzip2Decoder() override { End(); }
    Bzip2Decoder(const Bzip2Decoder &) = delete;
    Bzip2Decoder &operator=(const Bzip2Decoder &) = delete;

    Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                       std::size_t outSize) override
    {
        Decoded d;
        for (;;) {
            if (!m_inStream) {
                const std::size_t left = inSize - d.read;
                if (left == 0) {
                    d.ended = last;
                    return d;
                }
                // Fewer than four bytes could be the start of a header split across calls, so the
                // decision waits for more input unless none will come.
                if (left < 4 && !last)
                    return d; // the next stream's mark may be cut at the buffer's end
                // With no header here, text already out means the rest is trailing bytes; before
                // any stream it means the input is not bzip2.
                if (left < 4 || std::memcmp(in + d.read, "BZh", 3) != 0 || in[d.read + 3] < '1' ||
                    in[d.read + 3] > '9') {
                    d.ended = true;
                    d.trailing = m_streams > 0;
                    if (m_streams == 0)
                        return Failed(d, CorruptData());
                    return d;
                }
                // A zeroed bz_stream leaves the allocator fields null, so libbz2 uses its default
                // allocation; the 0, 0 arguments ask for no verbosity and the normal, not
                // small-memory, mode.
                m_stream = bz_stream{};
                if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
                    return Failed(d, SystemError(ENOMEM));
                m_inStream = true;
            }
            // The sum of read and written before this pass shows whether libbz2 made any progress.
            const std::size_t before = d.read + d.written;
            // avail_in and avail_out are unsigned int, so each pass offers at most UINT_MAX bytes;
            // with 5 GiB of input the first pass offers UINT_MAX and the loop offers the remainder
            // next.
            const auto inTake =
                static_cast<unsigned>(std::min<std::size_t>(inSize - d.read, UINT_MAX));
            const auto outTake =
                static_cast<unsigned>(std::min<std::size_t>(outSize - d.written, UINT_MAX));
            m_stream.next_in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(in + d.read));
            m_stream.avail_in = inTake;
            m_stream.next_out = reinterpret_cast<char *>(out + d.written);
            m_stream.avail_out = outTake;
            const int code = BZ2_bzDecompress(&m_stream);
            d.read += inTake - m_stream.avail_in;
            d.written += outTake - m_stream.avail_out;
            // The context is freed and the loop looks for another stream's header right after this
            // one.
            if (code == BZ_STREAM_END) {
                End();
                ++m_streams;
                continue;
            }
            if (code == BZ_MEM_ERROR)
                return Failed(d, SystemError(ENOMEM));
            if (code != BZ_OK)
                return Failed(d, CorruptData());
            // The open stream carries over to the next call for more output.
            if (d.written == outSize)
                return d;
            // If the input is used up or nothing moved, the stream needs more input; on the last
            // input a pass that moves nothing is Truncated, while one that did move loops once
            // more to see whether libbz2 reaches the end.
            if (d.read == inSize || d.read + d.written == before) {
                // The stream goes on past this input.
                if (last && d.read + d.written == before)
                    return Failed(d, TruncatedData());
                if (!last)
                    return d;
            }
        }
    }

private:
    // Resetting the flag makes a second End do nothing, so the destructor after a stream end does
    // not free twice.
    void End()
    {
        if (m_inStream)
            BZ2_bzDecompressEnd(&m_stream);
        m_inStream = false;
    }

    bz_stream m_stream{};
    bool m_inStream = false;
    // Stays 0 until a stream ends; it decides between CorruptData and trailing bytes.
    std::int64_t m_streams = 0;
};

} // namespace

// No libbz2 context is made here; it is made at the first stream header.
Result<std::unique_ptr<Decoder>> MakeBzip2Decoder()
{
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Bzip2Decoder);
    if (!decoder)
        return SystemError(ENOMEM);
    return decoder;
}

} // namespace tolvane::detail
