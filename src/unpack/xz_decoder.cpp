// SPDX-License-Identifier: GPL-3.0-or-later
// xz through liblzma's multi-threaded decoder, stream after stream: a file
// written in several blocks (`xz -T0`) is unpacked on every core, one written
// in a single block as fast as `xz -dc`.
#include "base/error.h"
#include "unpack/decoder.h"

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <utility>

namespace tolvane::detail {

namespace {

// Beyond this the decoder stops working ahead on other threads and unpacks
// on one, rather than hold more of the text at once.
constexpr std::uint64_t ThreadsMemoryLimit = std::uint64_t{256} << 20;

class XzDecoder : public Decoder {
public:
    XzDecoder() = default;
    ~XzDecoder() override { lzma_end(&m_stream); }
    XzDecoder(const XzDecoder &) = delete;
    XzDecoder &operator=(const XzDecoder &) = delete;

    lzma_ret Start()
    {
        lzma_mt options{};
        options.flags = LZMA_CONCATENATED;
        options.threads = std::max(1u, std::thread::hardware_concurrency());
        options.memlimit_threading = ThreadsMemoryLimit;
        options.memlimit_stop = UINT64_MAX;
        return lzma_stream_decoder_mt(&m_stream, &options);
    }

    Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                       std::size_t outSize) override
    {
        Decoded d;
        if (m_ended) {
            d.ended = true;
            return d;
        }
        m_stream.next_in = in;
        m_stream.avail_in = inSize;
        m_stream.next_out = out;
        m_stream.avail_out = outSize;
        lzma_ret code = lzma_code(&m_stream, last ? LZMA_FINISH : LZMA_RUN);
        // The library tells "no progress possible" on the second call that
        // makes none; with all the input given, that call is made at once.
        if (code == LZMA_OK && last && m_stream.avail_in == inSize && m_stream.avail_out == outSize)
            code = lzma_code(&m_stream, LZMA_FINISH);
        d.read = inSize - m_stream.avail_in;
        d.written = outSize - m_stream.avail_out;
        switch (code) {
        case LZMA_OK: return d;
        case LZMA_STREAM_END:
            m_ended = true;
            d.ended = true;
            return d;
        case LZMA_BUF_ERROR: // no progress possible
            return last ? Failed(d, TruncatedData()) : d;
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR: return Failed(d, SystemError(ENOMEM));
        default: return Failed(d, CorruptData());
        }
    }

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ended = false;
};

} // namespace

Result<std::unique_ptr<Decoder>> MakeXzDecoder()
{
    std::unique_ptr<XzDecoder> decoder(new (std::nothrow) XzDecoder);
    if (!decoder || decoder->Start() != LZMA_OK)
        return SystemError(ENOMEM);
    return std::unique_ptr<Decoder>(std::move(decoder));
}

} // namespace tolvane::detail
