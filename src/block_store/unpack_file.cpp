// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/unpack_file.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_copier.h"
#include "block_store/block_folder.h"
#include "block_store/block_names.h"
#include "block_store/block_writer.h"
#include "block_store/free_space.h"
#include "block_store/split_file.h"
#include "block_store/split_report.h"
#include "text/line_ends.h"
#include "unpack/decoder.h"
#include "unpack/packing.h"
#include "unpack/unpack_start.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane {

namespace {

// Compressed bytes read at a time.
constexpr std::size_t InputSize = std::size_t{1} << 20;
// Unpacked text handed from the unpacking thread to the writing one: pieces
// small enough to stay in the processor's cache while the line ends are
// counted, enough of them (4 MiB in all) that neither thread waits on the
// other's bursts (a block file's creation, a slow stretch of data).
constexpr std::size_t PieceSize = std::size_t{256} << 10;
constexpr std::size_t Pieces = 16;

struct Piece {
    std::unique_ptr<char[]> data{new char[PieceSize]};
    std::size_t size = 0;
};

// The pieces between the two threads: free ones go to the unpacker, full
// ones to the writer, in order. The writer, the faster of the two, is woken
// for half the pieces at a time rather than for each (every wake-up is a
// round through the kernel, and the hypervisor on a virtual machine), except
// for the first `eager` pieces, which make the first block: that one is
// awaited by the user.
class PieceQueue {
public:
    explicit PieceQueue(std::int64_t eager) : m_pieces(Pieces), m_eager(eager)
    {
        for (Piece &piece : m_pieces)
            m_free.push_back(&piece);
    }

    // The unpacker's side. A free piece; null once the writer has stopped.
    Piece *TakeFree()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_free.empty() && !m_abandoned) {
            m_writerWanted = true; // whatever is full, now
            m_changed.notify_all();
        }
        ++m_waiting;
        m_changed.wait(lock, [this] { return !m_free.empty() || m_abandoned; });
        --m_waiting;
        if (m_abandoned)
            return nullptr;
        Piece *piece = m_free.front();
        m_free.pop_front();
        piece->size = 0;
        return piece;
    }
    void PushFull(Piece *piece)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full.push_back(piece);
        if (m_eager > 0) {
            --m_eager;
            m_writerWanted = true;
        }
        if (m_writerWaiting && WriterMayGo())
            m_changed.notify_all();
    }
    // No more pieces will come.
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    // The writer's side. The next full piece; null once closed and drained.
    Piece *TakeFull()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_full.empty()) {
            m_writerWanted = false;
            m_writerWaiting = true;
            m_changed.wait(lock, [this] { return WriterMayGo() || m_closed || m_abandoned; });
            m_writerWaiting = false;
        }
        if (m_full.empty())
            return nullptr;
        Piece *piece = m_full.front();
        m_full.pop_front();
        return piece;
    }
    void GiveBack(Piece *piece)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(piece);
        if (m_waiting > 0)
            m_changed.notify_all();
    }
    // The writer stopped: the unpacker is told to stop too.
    void Abandon()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_changed.notify_all();
    }

private:
    bool WriterMayGo() const
    {
        return m_full.size() >= Pieces / 2 || (!m_full.empty() && m_writerWanted);
    }

    std::vector<Piece> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece *> m_free, m_full;
    bool m_closed = false, m_abandoned = false;
    int m_waiting = 0;            // the unpacker, for a free piece
    bool m_writerWaiting = false; // for full ones
    bool m_writerWanted = false;  // a piece is wanted written at once
    std::int64_t m_eager;         // pieces still to pass on at once
};

// Reads the compressed file front to back, from where its unpacking was
// begun, into a buffer the decoder takes from.
class Input {
public:
    Input(int fd, const UnpackStart &start) : m_fd(fd), m_buffer(new char[InputSize])
    {
        // What the start read and its decoder did not take comes first.
        const std::size_t left = std::min(start.input.size(), InputSize);
        if (left > 0)
            std::memcpy(m_buffer.get(), start.input.data(), left);
        m_end = left;
        // Any the buffer could not hold are read again.
        m_read = start.readTo - static_cast<std::int64_t>(start.input.size() - left);
        m_last = start.last && left == start.input.size();
        ::lseek(m_fd, static_cast<off_t>(m_read), SEEK_SET);
    }

    const std::uint8_t *data() const
    {
        return reinterpret_cast<const std::uint8_t *>(m_buffer.get()) + m_start;
    }
    std::size_t size() const { return m_end - m_start; }
    bool last() const { return m_last; }
    std::int64_t taken() const { return m_read - static_cast<std::int64_t>(size()); }
    void Take(std::size_t bytes) { m_start += bytes; }

    // Keeps what is left and reads more behind it; false with errno on failure.
    bool Refill()
    {
        if (m_last)
            return true;
        std::memmove(m_buffer.get(), m_buffer.get() + m_start, size());
        m_end -= m_start;
        m_start = 0;
        while (m_end < InputSize) {
            const ssize_t got = ::read(m_fd, m_buffer.get() + m_end, InputSize - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0) {
                m_last = true;
                break;
            }
            m_end += static_cast<std::size_t>(got);
            m_read += got;
        }
        return true;
    }

    // Whether every byte from here to the end of the file is zero (padding,
    // which the formats' tools pass over); how many bytes are left.
    bool RestIsZeros(std::int64_t &left)
    {
        left = 0;
        bool zeros = true;
        for (;;) {
            left += static_cast<std::int64_t>(size());
            zeros = zeros &&
                    std::all_of(data(), data() + size(), [](std::uint8_t b) { return b == 0; });
            Take(size());
            if (m_last || !Refill())
                return zeros;
        }
    }

private:
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_start = 0, m_end = 0;
    std::int64_t m_read = 0;
    bool m_last = false;
};

// Passes on the piece being filled, if it holds anything; none is filled after it.
Piece *FinishPieces(PieceQueue &queue, Piece *piece)
{
    if (piece != nullptr && piece->size > 0)
        queue.PushFull(piece);
    return nullptr;
}

SplitFailure FailureOf(BlockWriter::Stop stop)
{
    switch (stop) {
    case BlockWriter::Stop::Creating: return SplitFailure::CreatingBlock;
    case BlockWriter::Stop::Writing: return SplitFailure::WritingBlock;
    case BlockWriter::Stop::NoFreeSpace: return SplitFailure::NoFreeSpace;
    case BlockWriter::Stop::TooManyBlocks: return SplitFailure::TooManyBlocks;
    }
    return SplitFailure::WritingBlock;
}

} // namespace

SplitOutcome UnpackFile(const QString &path, Packing packing, std::int32_t fileSizeKB,
                        const SplitEnvironment &env, LineUnit unit, const SplitObserver &observer)
{
    Result<std::shared_ptr<UnpackStart>> start = StartUnpacking(path, packing, 0);
    if (!start.ok()) {
        SplitReport report(observer);
        return report.Fail(SplitFailure::Source, start.error());
    }
    return UnpackFile(path, start.value(), fileSizeKB, env, unit, observer);
}

SplitOutcome UnpackFile(const QString &path, const std::shared_ptr<UnpackStart> &start,
                        std::int32_t fileSizeKB, const SplitEnvironment &env, LineUnit unit,
                        const SplitObserver &observer)
{
    SplitReport report(observer);
    if (fileSizeKB < 1 || fileSizeKB > MaxBlockSizeKB)
        return report.Fail(SplitFailure::BlockSize);
    const std::int64_t blockBytes = std::int64_t{fileSizeKB} * 1024;

    const UniqueFd src(::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0)
        return report.Fail(SplitFailure::Source, SystemError(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return report.Fail(SplitFailure::Source, SystemError(errno));
    if (const Result<void> regular = CheckRegularFile(st.st_mode); !regular)
        return report.Fail(SplitFailure::Source, regular.error());
    report.outcome().packedLength = st.st_size;

    if (const Result<void> temp = CheckTempDir(env.tempDir); !temp)
        return report.Fail(SplitFailure::TempDir, temp.error());
    // Where the length is recorded, a text that cannot fit is told before anything is written.
    const std::int64_t recorded = RecordedUnpackedSize(src.get(), start->packing);
    if (recorded >= 0) {
        report.outcome().length = recorded;
        if (recorded >= env.freeSpace(env.tempDir))
            return report.Fail(SplitFailure::NoFreeSpace);
        const std::int64_t expected = BlockCount(recorded, blockBytes);
        if (expected > MaxBlocks) {
            report.outcome().blocksNeeded = expected;
            return report.Fail(SplitFailure::TooManyBlocks);
        }
        report.Expect(expected);
    }

    Result<UniqueFd> opened = OpenBlockFolder(BlockFolderPath(env.tempDir), true);
    if (!opened.ok())
        return report.Fail(SplitFailure::Folder, opened.error());
    QByteArray prefix = BlockNamePrefix(path);
    if (observer.claim) {
        const Result<QByteArray> claimed = observer.claim();
        if (!claimed.ok())
            return report.Fail(SplitFailure::InUse, claimed.error());
        prefix = claimed.value();
    }
    report.outcome().prefix = prefix;
    Decoder &decoder = *start->decoder;
    ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    BlockWriter writer(opened.value().get(), prefix, blockBytes, unit, [&env](std::int64_t bytes) {
        return env.freeSpace(env.tempDir) > bytes + GrowthReserve;
    });
    writer.whole = [&report](std::int64_t block, const BlockCopier::Copied &copied) {
        report.Ready(block, copied);
    };
    report.Hold();
    const auto longEnoughToCut = [blockBytes](std::int64_t bytes) {
        return bytes * 2 >= blockBytes * 3; // rounded to whole blocks, more than one
    };

    // The writing thread: every piece in order, until the text ends or it fails.
    // Pieces up to one and a half blocks, when the first block is told.
    PieceQueue queue(BlockCount(blockBytes * 3 / 2, static_cast<std::int64_t>(PieceSize)) + 1);
    std::optional<BlockWriter::Failure> writeFailure;
    const auto stopped = [&observer] { return observer.stop && observer.stop->load(); };
    std::thread writing([&] {
        while (Piece *piece = queue.TakeFull()) {
            if (!writeFailure && !stopped()) {
                writeFailure = writer.Write(piece->data.get(), piece->size);
                if (report.holding() && longEnoughToCut(writer.bytes()))
                    report.Release(std::max<std::int64_t>(recorded, 0));
            }
            queue.GiveBack(piece);
            if (writeFailure || stopped())
                queue.Abandon();
        }
    });

    // This thread unpacks: first the text the start unpacked, then on from there.
    Input input(src.get(), *start);
    std::optional<Error> readFailure;
    std::optional<Error> decodeFailure;
    std::int64_t memberStart = -1; // with a failed checksum: where the text it covers begins
    bool cancelled = false;
    std::int64_t trailing = 0;
    using Clock = std::chrono::steady_clock;
    auto nextProgress = Clock::now() + std::chrono::milliseconds(100);
    Piece *piece = queue.TakeFree();
    for (qsizetype at = 0; at < start->text.size() && piece != nullptr;) {
        const auto take = std::min<std::size_t>(PieceSize - piece->size,
                                                static_cast<std::size_t>(start->text.size() - at));
        std::memcpy(piece->data.get() + piece->size, start->text.constData() + at, take);
        piece->size += take;
        at += static_cast<qsizetype>(take);
        if (piece->size == PieceSize) {
            queue.PushFull(piece);
            piece = queue.TakeFree();
        }
    }
    start->text = QByteArray(); // written: not held any longer
    if (start->end.error) {
        decodeFailure = start->end.error;
        memberStart = start->end.memberStart;
        piece = FinishPieces(queue, piece);
    } else if (start->end.ended) {
        std::int64_t left = 0;
        if (start->end.trailing && !input.RestIsZeros(left))
            trailing = left;
        piece = FinishPieces(queue, piece);
    }
    while (piece != nullptr) {
        if (stopped()) {
            cancelled = true;
            break;
        }
        if (input.size() == 0 && !input.Refill()) {
            readFailure = SystemError(errno);
            break;
        }
        const Decoded d =
            decoder.Decode(input.data(), input.size(), input.last(),
                           reinterpret_cast<std::uint8_t *>(piece->data.get()) + piece->size,
                           PieceSize - piece->size);
        input.Take(d.read);
        piece->size += d.written;
        if (d.error) {
            decodeFailure = d.error;
            memberStart = d.memberStart;
            break;
        }
        if (d.ended) {
            std::int64_t left = 0;
            if (d.trailing && !input.RestIsZeros(left))
                trailing = left;
            break;
        }
        if (piece->size == PieceSize) {
            queue.PushFull(piece);
            piece = queue.TakeFree();
        } else if (d.read == 0 && d.written == 0) {
            // The decoder wants more input than there is here.
            const std::size_t had = input.size();
            if (!input.Refill()) {
                readFailure = SystemError(errno);
                break;
            }
            if (input.size() == had) { // none to give: the file ends, or the buffer is full
                decodeFailure = input.last() ? TruncatedData() : CorruptData();
                break;
            }
        }
        if (Clock::now() >= nextProgress) {
            if (observer.progress && !observer.progress(input.taken(), st.st_size)) {
                cancelled = true;
                break;
            }
            nextProgress = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    if (!cancelled)
        FinishPieces(queue, piece);
    queue.Close();
    writing.join();

    if (!writeFailure && !cancelled && !stopped())
        writeFailure = writer.Finish(); // the last block, short, if it is not whole
    SplitOutcome &outcome = report.outcome();
    outcome.length = writer.bytes();
    outcome.trailingBytes = trailing;
    if (cancelled || stopped())
        return report.Fail(SplitFailure::Cancelled);
    if (report.holding()) {
        // Under one and a half blocks, or stopped before: read what there is whole.
        outcome.whole = true;
        report.TellHeld();
    }
    if (writeFailure) {
        const BlockWriter::Failure &f = *writeFailure;
        if (f.stop == BlockWriter::Stop::NoFreeSpace)
            outcome.length = writer.bytes() + blockBytes; // what it needed at least, then
        return report.Fail(FailureOf(f.stop), f.error, f.block);
    }
    if (readFailure)
        return report.Fail(SplitFailure::Reading, *readFailure,
                           std::max<std::int64_t>(1, writer.blocks()));
    if (decodeFailure) {
        const std::int64_t failedBlock = std::max<std::int64_t>(1, writer.blocks());
        if (memberStart >= 0)
            outcome.suspectFrom = std::min(memberStart / blockBytes + 1, failedBlock);
        return report.Fail(SplitFailure::Unpacking, *decodeFailure, failedBlock);
    }
    return report.Finish();
}

} // namespace tolvane
