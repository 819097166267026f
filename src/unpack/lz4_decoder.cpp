// SPDX-License-Identifier: GPL-3.0-or-later
// lz4's frame format through liblz4, frame after frame (skippable frames are
// passed over by the library), as `lz4 -dc` reads them.
#include "base/error.h"
#include "unpack/decoder.h"

#include <lz4frame.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tolvane::detail {

namespace {

bool IsChecksumError(std::size_t code)
{
    const char *name = LZ4F_getErrorName(code);
    return std::strstr(name, "Checksum_invalid") != nullptr;
}

class Lz4Decoder : public Decoder {
public:
    explicit Lz4Decoder(LZ4F_dctx *context) : m_context(context) {}
    ~Lz4Decoder() override { LZ4F_freeDecompressionContext(m_context); }
    Lz4Decoder(const Lz4Decoder &) = delete;
    Lz4Decoder &operator=(const Lz4Decoder &) = delete;

private:
    Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                       std::size_t outSize) override
    {
        Decoded d;
        for (;;) {
            if (m_betweenFrames && d.read == inSize) {
                d.ended = last;
                return d;
            }
            if (m_betweenFrames) {
                // Where a frame could start, bytes that are no frame end the text
                // (after a frame; before any, the data is not lz4).
                const std::size_t left = inSize - d.read;
                if (left < 4 && !last)
                    return d;
                std::uint32_t magic = 0;
                if (left >= 4)
                    for (int i = 3; i >= 0; --i)
                        magic = (magic << 8) | in[d.read + static_cast<std::size_t>(i)];
                if (magic != 0x184D2204u && (magic & 0xFFFFFFF0u) != 0x184D2A50u) {
                    if (m_frames == 0)
                        return Failed(d, CorruptData()); // not lz4 at all
                    d.ended = true;
                    d.trailing = true;
                    return d;
                }
                m_frameStart = textOut() + static_cast<std::int64_t>(d.written);
            }
            std::size_t inTake = inSize - d.read;
            std::size_t outTake = outSize - d.written;
            const std::size_t hint = LZ4F_decompress(m_context, out + d.written, &outTake,
                                                     in + d.read, &inTake, nullptr);
            d.read += inTake;
            d.written += outTake;
            if (LZ4F_isError(hint) != 0) {
                // The frame's content checksum, or a block's (of its packed
                // bytes; a stored block's text may be out before it is checked).
                if (IsChecksumError(hint))
                    return ChecksumFailed(d, m_frameStart);
                return Failed(d, CorruptData());
            }
            m_betweenFrames = hint == 0;
            if (m_betweenFrames)
                ++m_frames;
            if (d.written == outSize)
                return d;
            if (!m_betweenFrames && (d.read == inSize || inTake + outTake == 0)) {
                // The frame goes on past this input.
                if (last && inTake + outTake == 0)
                    return Failed(d, TruncatedData());
                if (!last)
                    return d;
            }
        }
    }

    LZ4F_dctx *m_context;
    bool m_betweenFrames = true;
    std::int64_t m_frames = 0;     // ended so far, skippable ones too
    std::int64_t m_frameStart = 0; // where the text of the frame being read begins
};

} // namespace

Result<std::unique_ptr<Decoder>> MakeLz4Decoder()
{
    LZ4F_dctx *context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)) != 0)
        return SystemError(ENOMEM);
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Lz4Decoder(context));
    if (!decoder) {
        LZ4F_freeDecompressionContext(context);
        return SystemError(ENOMEM);
    }
    return decoder;
}

} // namespace tolvane::detail
