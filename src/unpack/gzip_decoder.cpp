// SPDX-License-Identifier: GPL-3.0-or-later
// gzip through ISA-L's inflate, member after member, as `gzip -dc` reads
// them. A member's header is read here, a byte at a time as it comes (the
// library's own reading of it fails on some headers given in small pieces);
// its deflate data and its trailer (CRC-32 and length) go to the library.
#include "base/error.h"
#include "unpack/decoder.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tolvane::detail {

namespace {

// The library reads ahead of where it is (eight bytes, and a deflate header's
// worth it copies aside when its input comes in small pieces); at a member's
// end it gives back those that belong to the next member by moving its input
// back, which may reach into input given in an earlier call. The last bytes
// taken are kept, so that those can be given again.
constexpr std::size_t Kept = ISAL_DEF_MAX_HDR_SIZE + 2 * sizeof(std::uint64_t);

// Reads a member's header as its bytes come, however they are cut.
class MemberHeader {
public:
    void Reset() { *this = MemberHeader(); }
    bool done() const { return m_stage == Stage::Done; }
    // Takes what it needs of `in`; false when the bytes are no gzip header.
    bool Take(const std::uint8_t *in, std::size_t size, std::size_t &read)
    {
        while (read < size && m_stage != Stage::Done) {
            const std::uint8_t byte = in[read++];
            switch (m_stage) {
            case Stage::Fixed:
                m_fixed[m_count++] = byte;
                if (m_count < sizeof m_fixed)
                    break;
                // The marks, deflate, and no flag gzip does not know.
                if (m_fixed[0] != 0x1F || m_fixed[1] != 0x8B || m_fixed[2] != 8 ||
                    (m_fixed[3] & 0xE0) != 0)
                    return false;
                m_flags = m_fixed[3];
                m_count = 0;
                Next(Stage::ExtraLength);
                break;
            case Stage::ExtraLength:
                m_skip |= static_cast<std::size_t>(byte) << (8 * m_count);
                if (++m_count == 2)
                    Next(Stage::Extra);
                break;
            case Stage::Extra:
                if (--m_skip == 0)
                    Next(Stage::Name);
                break;
            case Stage::Name:
                if (byte == 0)
                    Next(Stage::Comment);
                break;
            case Stage::Comment:
                if (byte == 0)
                    Next(Stage::HeaderCrc);
                break;
            case Stage::HeaderCrc:
                if (--m_skip == 0)
                    Next(Stage::Done);
                break;
            case Stage::Done: break;
            }
        }
        return true;
    }

private:
    enum class Stage { Fixed, ExtraLength, Extra, Name, Comment, HeaderCrc, Done };
    // Whether the header has the part `stage` reads.
    bool Present(Stage stage) const
    {
        constexpr std::uint8_t HeaderCrc = 2, Extra = 4, Name = 8, Comment = 16;
        switch (stage) {
        case Stage::ExtraLength: return (m_flags & Extra) != 0;
        case Stage::Extra: return m_skip > 0;
        case Stage::Name: return (m_flags & Name) != 0;
        case Stage::Comment: return (m_flags & Comment) != 0;
        case Stage::HeaderCrc: return (m_flags & HeaderCrc) != 0;
        default: return true;
        }
    }
    // Moves on to `stage`, passing over the parts the header does not have.
    void Next(Stage stage)
    {
        while (stage != Stage::Done && !Present(stage))
            stage = static_cast<Stage>(static_cast<int>(stage) + 1);
        m_stage = stage;
        if (stage == Stage::HeaderCrc)
            m_skip = 2;
    }

    Stage m_stage = Stage::Fixed;
    std::uint8_t m_fixed[10] = {};
    std::size_t m_count = 0;
    std::uint8_t m_flags = 0;
    std::size_t m_skip = 0;
};

class GzipDecoder : public Decoder {
public:
    GzipDecoder() { isal_inflate_init(&m_state); }

private:
    Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                       std::size_t outSize) override
    {
        Decoded d;
        const auto left = [&] { return m_again.size() + (inSize - d.read); };
        const auto at = [&](std::size_t i) {
            return i < m_again.size() ? m_again[i] : in[d.read + i - m_again.size()];
        };
        for (;;) {
            if (!m_inMember) {
                if (left() == 0) {
                    d.ended = last;
                    return d;
                }
                if (left() < 2 && !last)
                    return d; // the next member's mark may be cut at the buffer's end
                if (left() < 2 || at(0) != 0x1F || at(1) != 0x8B) {
                    if (m_members == 0)
                        return Failed(d, CorruptData()); // not gzip at all
                    d.ended = true;
                    d.trailing = true;
                    return d;
                }
                m_header.Reset();
                m_inMember = true;
                m_memberStart = textOut() + static_cast<std::int64_t>(d.written);
            }
            if (!m_header.done()) {
                // The header's bytes: given back ones first, then this call's.
                std::size_t taken = 0;
                bool sound = true;
                if (!m_again.empty()) {
                    sound = m_header.Take(m_again.data(), m_again.size(), taken);
                    Keep(m_again.data(), taken);
                    m_again.erase(m_again.begin(), m_again.begin() + static_cast<long>(taken));
                }
                if (sound && m_again.empty()) {
                    const std::size_t start = d.read;
                    sound = m_header.Take(in, inSize, d.read);
                    Keep(in + start, d.read - start);
                }
                if (!sound)
                    return Failed(d, CorruptData());
                if (!m_header.done())
                    return last ? Failed(d, TruncatedData()) : d;
                isal_inflate_reset(&m_state);
                m_state.crc_flag = ISAL_GZIP_NO_HDR_VER;
            }
            // The bytes given back first, then this call's.
            const bool again = !m_again.empty();
            const std::uint8_t *from = again ? m_again.data() : in + d.read;
            const std::size_t size = again ? m_again.size() : inSize - d.read;
            m_state.next_in = const_cast<std::uint8_t *>(from);
            m_state.avail_in = static_cast<std::uint32_t>(size);
            m_state.next_out = out + d.written;
            m_state.avail_out = static_cast<std::uint32_t>(outSize - d.written);
            const int code = isal_inflate(&m_state);
            d.written = outSize - m_state.avail_out;
            if (m_state.avail_in <= size) {
                const std::size_t taken = size - m_state.avail_in;
                Keep(from, taken);
                if (again)
                    m_again.erase(m_again.begin(), m_again.begin() + static_cast<long>(taken));
                else
                    d.read += taken;
            } else {
                // Given back more than this input: the rest are kept bytes.
                const std::size_t back = m_state.avail_in - size;
                if (back > m_kept.size())
                    return Failed(d, CorruptData()); // more than it ever read ahead
                std::vector<std::uint8_t> before(m_kept.end() - static_cast<long>(back),
                                                 m_kept.end());
                m_kept.resize(m_kept.size() - back);
                m_again.insert(m_again.begin(), before.begin(), before.end());
            }
            if (code == ISAL_INCORRECT_CHECKSUM) // the trailer's CRC-32 or length
                return ChecksumFailed(d, m_memberStart);
            if (code < 0)
                return Failed(d, CorruptData());
            if (m_state.block_state == ISAL_BLOCK_FINISH) {
                m_inMember = false;
                ++m_members;
                continue;
            }
            if (m_state.avail_out == 0)
                return d;
            if (again)
                continue; // on to this call's input
            // All input taken and room left: the member goes on past this input.
            return last ? Failed(d, TruncatedData()) : d;
        }
    }

    void Keep(const std::uint8_t *from, std::size_t taken)
    {
        const std::size_t tail = std::min(taken, Kept);
        m_kept.insert(m_kept.end(), from + taken - tail, from + taken);
        if (m_kept.size() > Kept)
            m_kept.erase(m_kept.begin(), m_kept.end() - static_cast<long>(Kept));
    }

    inflate_state m_state{};
    MemberHeader m_header;
    bool m_inMember = false;
    std::int64_t m_members = 0;        // ended so far
    std::int64_t m_memberStart = 0;    // where the text of the member being read begins
    std::vector<std::uint8_t> m_kept;  // the last bytes the library took, in order
    std::vector<std::uint8_t> m_again; // bytes it gave back from an earlier input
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
