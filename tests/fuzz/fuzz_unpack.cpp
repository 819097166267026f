// SPDX-License-Identifier: GPL-3.0-or-later
// Every decoder on arbitrary bytes: never a crash nor a hang, and a sound
// stream gives the same text whether its bytes come in one piece or in small
// ones, and whether it is written into one buffer or into many small ones (as
// the blocks are written). Damaged data may read differently in pieces: the
// libraries check some damage only on their fast path through whole buffers
// (ISA-L's distances reaching before the start), but never as sound.
#include "unpack/decoder.h"
#include "unpack/packing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

constexpr std::size_t MaxText = std::size_t{1} << 20; // a bomb is cut here

struct Run {
    std::vector<std::uint8_t> text;
    bool ended = false;
    bool failed = false;
};

Run Unpack(Packing packing, const std::uint8_t *data, std::size_t size, std::size_t inStep,
           std::size_t outStep)
{
    Run run;
    Result<std::unique_ptr<Decoder>> made = MakeDecoder(packing);
    if (!made.ok())
        std::abort();
    Decoder &decoder = *made.value();
    std::size_t at = 0, given = std::min(size, inStep);
    std::vector<std::uint8_t> out(outStep);
    while (run.text.size() < MaxText) {
        const Decoded d = decoder.Decode(data + at, given - at, given == size, out.data(), outStep);
        if (d.read > given - at || d.written > outStep)
            std::abort(); // more than it was given
        at += d.read;
        run.text.insert(run.text.end(), out.begin(), out.begin() + static_cast<long>(d.written));
        if (d.error) {
            run.failed = true;
            break;
        }
        if (d.ended) {
            run.ended = true;
            break;
        }
        if (d.read == 0 && d.written == 0) {
            if (given == size)
                std::abort(); // no progress on the last input, and no error: it would spin
            given = std::min(size, given + inStep);
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const Packing formats[] = {Packing::Gzip, Packing::Zstd, Packing::Xz, Packing::Bzip2,
                                      Packing::Lz4};
    if (size < 2)
        return 0;
    // First byte: the format; second: the small pieces' sizes.
    const Packing packing = formats[data[0] % 5];
    const std::size_t inStep = 1 + data[1] % 7, outStep = 1 + (data[1] >> 3) % 31;
    const Run whole = Unpack(packing, data + 2, size - 2, size, MaxText);
    const Run pieces = Unpack(packing, data + 2, size - 2, inStep, outStep);
    if (whole.ended && !pieces.ended && !pieces.failed && pieces.text.size() < MaxText)
        std::abort(); // a sound stream stopped short in pieces
    if (whole.ended && pieces.failed)
        std::abort(); // a sound stream failed in pieces
    if (whole.ended && pieces.ended && whole.text != pieces.text)
        std::abort();
    return 0;
}
