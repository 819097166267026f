// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "unpack/packing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

// What one call of Decoder::Decode did.
struct Decoded {
    std::size_t read = 0;    // bytes taken from the input
    std::size_t written = 0; // bytes of text put out
    bool ended = false;      // the whole text is out: the input ends, or has only
    bool trailing = false;   // ... bytes after it that are not of this format (left unread)
    // Why the text stops here: corrupt, cut short, or a checksum that does not
    // match. What was written before it is counted in `written`.
    std::optional<Error> error;
    // With a checksum that does not match: where the text it covers begins
    // (that of the gzip member, zstd or lz4 frame), in bytes of the whole text
    // the decoder put out, from its first; any of it from there on may be
    // wrong. -1 where the format cannot tell (xz and bzip2 tell a failed
    // check as corrupt data).
    std::int64_t memberStart = -1;
};

// Turns a compressed stream (every member, frame or stream of it, one after
// another, as the format's own tool unpacks them) into its text, a piece at a
// time.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Takes what it can from `in` and writes what fits to `out`. `last` says
    // `in` holds everything left of the file. Once it returns with neither
    // read nor written anything, it needs more input (when `last`, the data
    // ends before its end: a Truncated error is given instead).
    Decoded Decode(const std::uint8_t *in, std::size_t inSize, bool last, std::uint8_t *out,
                   std::size_t outSize)
    {
        const Decoded d = DecodeMore(in, inSize, last, out, outSize);
        m_textOut += static_cast<std::int64_t>(d.written);
        return d;
    }

protected:
    // Decode, for each format.
    virtual Decoded DecodeMore(const std::uint8_t *in, std::size_t inSize, bool last,
                               std::uint8_t *out, std::size_t outSize) = 0;
    // Bytes of text put out before this call: where a member found in it begins.
    std::int64_t textOut() const { return m_textOut; }

private:
    std::int64_t m_textOut = 0;
};

// A decoder for `packing` (Gzip, Zstd, Xz, Bzip2 or Lz4); an error when the
// library cannot start one (memory).
Result<std::unique_ptr<Decoder>> MakeDecoder(Packing packing);

// The errors decoders give, with their reasons.
Error CorruptData();
Error ChecksumMismatch();
Error TruncatedData();

// `d` with `error` set: what was written before the failure stays counted.
inline Decoded Failed(Decoded d, Error error)
{
    d.error = std::move(error);
    return d;
}

// A checksum failure in `d`, for the member whose text began at byte `memberStart`.
inline Decoded ChecksumFailed(Decoded d, std::int64_t memberStart)
{
    d.memberStart = memberStart;
    return Failed(std::move(d), ChecksumMismatch());
}

namespace detail {
// One per format, each in its own file.
Result<std::unique_ptr<Decoder>> MakeGzipDecoder();
Result<std::unique_ptr<Decoder>> MakeZstdDecoder();
Result<std::unique_ptr<Decoder>> MakeXzDecoder();
Result<std::unique_ptr<Decoder>> MakeBzip2Decoder();
Result<std::unique_ptr<Decoder>> MakeLz4Decoder();
} // namespace detail

} // namespace tolvane
