// SPDX-License-Identifier: GPL-3.0-or-later
// zstd through libzstd's streaming decoder, frame after frame (skippable
// frames are passed over by the library), as `zstd -dc` reads them.
#include "base/error.h"
#include "unpack/decoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tolvane::detail {

namespace {

class ZstdDecoder : public Decoder {
public:
    explicit ZstdDecoder(ZSTD_DCtx *context) : m_context(context) {}
    ~ZstdDecoder() override { ZSTD_freeDCtx(m_context); }
    ZstdDecoder(const ZstdDecoder &) = delete;
    ZstdDecoder &operator=(const ZstdDecoder &) = delete;

    Decoded Decode(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                   std::size_t outSize) override
    {
        Decoded d;
        ZSTD_inBuffer input{in, inSize, 0};
        ZSTD_outBuffer output{out, outSize, 0};
        m_frameStart = 0;
        for (;;) {
            if (m_betweenFrames && input.pos == input.size) {
                d.ended = last;
                break;
            }
            const std::size_t before = input.pos + output.pos;
            const std::size_t hint = ZSTD_decompressStream(m_context, &output, &input);
            d.read = input.pos;
            d.written = output.pos;
            if (ZSTD_isError(hint) != 0) {
                const ZSTD_ErrorCode code = ZSTD_getErrorCode(hint);
                // Where a frame could start, bytes that are no frame end the text.
                if (m_betweenFrames && code == ZSTD_error_prefix_unknown) {
                    d.read = m_frameStart;
                    d.ended = true;
                    d.trailing = true;
                    return d;
                }
                return Failed(d, code == ZSTD_error_checksum_wrong ? ChecksumMismatch()
                                                                   : CorruptData());
            }
            m_betweenFrames = hint == 0;
            if (m_betweenFrames)
                m_frameStart = input.pos;
            if (output.pos == output.size)
                break;
            if (input.pos + output.pos == before || (input.pos == input.size && !m_betweenFrames)) {
                // Nothing more from this input: the frame goes on past it.
                if (last && input.pos + output.pos == before)
                    return Failed(d, TruncatedData());
                if (!last)
                    break;
            }
        }
        return d;
    }

private:
    ZSTD_DCtx *m_context;
    bool m_betweenFrames = true;
    std::size_t m_frameStart = 0; // in this call's input
};

} // namespace

Result<std::unique_ptr<Decoder>> MakeZstdDecoder()
{
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (context == nullptr)
        return SystemError(ENOMEM);
    std::unique_ptr<Decoder> decoder(new (std::nothrow) ZstdDecoder(context));
    if (!decoder) {
        ZSTD_freeDCtx(context);
        return SystemError(ENOMEM);
    }
    return decoder;
}

} // namespace tolvane::detail
