// SPDX-License-Identifier: GPL-3.0-or-later
// gzip through ISA-L's inflate, member after member, as `gzip -dc` reads
// them: a member's header and trailer (CRC-32 and length) are checked by the
// library.
#include "base/error.h"
#include "unpack/decoder.h"

#include <isa-l/igzip_lib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tolvane::detail {

namespace {

class GzipDecoder : public Decoder {
public:
    GzipDecoder() { isal_inflate_init(&m_state); }

    Decoded Decode(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                   std::size_t outSize) override
    {
        Decoded d;
        for (;;) {
            if (!m_inMember) {
                const std::size_t left = inSize - d.read;
                if (left == 0) {
                    d.ended = last;
                    return d;
                }
                if (left < 2 && !last)
                    return d; // the next member's mark may be cut at the buffer's end
                if (left < 2 || in[d.read] != 0x1F || in[d.read + 1] != 0x8B) {
                    d.ended = true;
                    d.trailing = true;
                    return d;
                }
                isal_inflate_reset(&m_state);
                m_state.crc_flag = ISAL_GZIP;
                m_inMember = true;
            }
            m_state.next_in = const_cast<std::uint8_t *>(in + d.read);
            m_state.avail_in = static_cast<std::uint32_t>(inSize - d.read);
            m_state.next_out = out + d.written;
            m_state.avail_out = static_cast<std::uint32_t>(outSize - d.written);
            const int code = isal_inflate(&m_state);
            d.read = inSize - m_state.avail_in;
            d.written = outSize - m_state.avail_out;
            if (code == ISAL_INCORRECT_CHECKSUM)
                return Failed(d, ChecksumMismatch());
            if (code < 0)
                return Failed(d, CorruptData());
            if (m_state.block_state == ISAL_BLOCK_FINISH) {
                m_inMember = false;
                continue;
            }
            if (m_state.avail_out == 0)
                return d;
            // All input taken and room left: the member goes on past this input.
            return last ? Failed(d, TruncatedData()) : d;
        }
    }

private:
    inflate_state m_state{};
    bool m_inMember = false;
};

} // namespace

Result<std::unique_ptr<Decoder>> MakeGzipDecoder()
{
    std::unique_ptr<Decoder> decoder(new (std::nothrow) GzipDecoder);
    if (!decoder)
        return SystemError(ENOMEM);
    return decoder;
}

} // namespace tolvane::detail
