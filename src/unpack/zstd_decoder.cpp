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

// A frame's first four bytes: a zstd frame or a skippable one.
bool IsFrameMark(const std::uint8_t *at)
{
    const std::uint32_t magic = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
    return magic == ZSTD_MAGICNUMBER ||
           (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

Error ErrorOf(ZSTD_ErrorCode code)
{
    switch (code) {
    case ZSTD_error_frameParameter_windowTooLarge:
        // Written with --long and more than 128 MiB of window: `zstd -dc`
        // refuses it too, unless told to use that much memory.
        return Error{0,
                     QStringLiteral("这个 zstd 文件解压时需要超过 128 MiB 的内存(压缩时用了 "
                                    "--long),本程序不解压这样的文件"),
                     ErrorKind::TooBigForMemory};
    default: return CorruptData();
    }
}

class ZstdDecoder : public Decoder {
public:
    explicit ZstdDecoder(ZSTD_DCtx *context) : m_context(context) {}
    ~ZstdDecoder() override { ZSTD_freeDCtx(m_context); }
    ZstdDecoder(const ZstdDecoder &) = delete;
    ZstdDecoder &operator=(const ZstdDecoder &) = delete;

private:
    Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                       std::size_t outSize) override
    {
        Decoded d;
        ZSTD_inBuffer input{in, inSize, 0};
        ZSTD_outBuffer output{out, outSize, 0};
        for (;;) {
            if (m_betweenFrames) {
                // Where a frame could start, bytes that are no frame end the
                // text (after a frame; before any, the data is not zstd).
                const std::size_t left = input.size - input.pos;
                if (left == 0) {
                    d.ended = last;
                    break;
                }
                if (left < 4 && !last)
                    break; // the next frame's mark may be cut at the buffer's end
                if (left < 4 || !IsFrameMark(in + input.pos)) {
                    if (m_frames == 0)
                        return Failed(d, CorruptData());
                    d.ended = true;
                    d.trailing = true;
                    break;
                }
                m_frameStart = textOut() + static_cast<std::int64_t>(output.pos);
            }
            const std::size_t before = input.pos + output.pos;
            const std::size_t hint = ZSTD_decompressStream(m_context, &output, &input);
            d.read = input.pos;
            d.written = output.pos;
            if (ZSTD_isError(hint) != 0) {
                const ZSTD_ErrorCode code = ZSTD_getErrorCode(hint);
                if (code == ZSTD_error_checksum_wrong) // the frame's content checksum
                    return ChecksumFailed(d, m_frameStart);
                return Failed(d, ErrorOf(code));
            }
            m_betweenFrames = hint == 0;
            if (m_betweenFrames)
                ++m_frames;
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

    ZSTD_DCtx *m_context;
    bool m_betweenFrames = true;
    std::int64_t m_frames = 0;     // ended so far, skippable ones too
    std::int64_t m_frameStart = 0; // where the text of the frame being read begins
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
