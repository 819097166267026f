// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/block_record.h"

#include "base/error.h"
#include "base/native_path.h"
#include "base/posix_file.h"
#include "block_store/block_folder.h"
#include "block_store/block_index.h"
#include "block_store/block_names.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

const QByteArray RecordPrefix = ".tolvane-owner-";

// How many windows can split files of the same name at once.
constexpr int MostOtherNames = 999;

// One record of another window, read from the folder.
struct OtherRecord {
    QByteArray name;
    bool alive = false;
    QString source;             // the file it split last
    QList<QByteArray> prefixes; // the names it splits under
    QList<QByteArray> blocks;   // block names it wrote
};

bool IsBlockOf(const QByteArray &name, const QByteArray &prefix)
{
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// Whether a block name can be made from both prefixes (block numbers are
// decimal without leading zeros): "app.log" and "app.log1" share "app.log11".
bool NamesOverlap(const QByteArray &a, const QByteArray &b)
{
    const QByteArray &shorter = a.size() <= b.size() ? a : b;
    const QByteArray &longer = a.size() <= b.size() ? b : a;
    if (!longer.startsWith(shorter))
        return false;
    if (longer.size() == shorter.size())
        return true;
    if (longer[shorter.size()] == '0')
        return false;
    for (qsizetype i = shorter.size(); i < longer.size(); ++i)
        if (longer[i] < '0' || longer[i] > '9')
            return false;
    return true;
}

// The names in the folder, regular files only: owner records, told by their
// prefix, and the rest, which may be blocks (of ".xsession-errors" too).
void List(int dirFd, QList<QByteArray> *blocks, QList<QByteArray> *records)
{
    DIR *dir = ListFolder(dirFd);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray name(entry->d_name);
        if (name.startsWith(RecordPrefix))
            records->append(name);
        else
            blocks->append(name);
    }
    ::closedir(dir);
}

// Reads another window's record; it is alive when its lock is held.
OtherRecord ReadRecord(int dirFd, const QByteArray &name, UniqueFd *lockedIfDead)
{
    OtherRecord record;
    record.name = name;
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return record;
    record.alive = ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
    QByteArray text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 2 && fields[0] == "source")
            record.source = PathFromNative(QByteArray::fromHex(fields[1]));
        else if (fields.size() >= 2 && fields[0] == "claim")
            record.prefixes.append(QByteArray::fromHex(fields[1]));
        else if (fields.size() >= 2 && fields[0] == "block")
            record.blocks.append(QByteArray::fromHex(fields[1]));
    }
    if (!record.alive && lockedIfDead)
        *lockedIfDead = std::move(fd);
    return record;
}

// Removes what the records of windows that are gone list, unless a running
// window claims the same names; returns whether any other window runs.
bool RemoveDead(int dirFd, const QByteArray &own)
{
    QList<QByteArray> blocks, records;
    List(dirFd, &blocks, &records);
    std::vector<OtherRecord> alive, dead;
    std::vector<UniqueFd> deadLocks;
    for (const QByteArray &name : records) {
        if (name == own)
            continue;
        UniqueFd lock;
        OtherRecord record = ReadRecord(dirFd, name, &lock);
        if (record.alive) {
            alive.push_back(std::move(record));
        } else {
            dead.push_back(std::move(record));
            deadLocks.push_back(std::move(lock));
        }
    }
    const auto claimedByLiving = [&](const QByteArray &block) {
        for (const OtherRecord &record : alive)
            for (const QByteArray &prefix : record.prefixes)
                if (IsBlockOf(block, prefix))
                    return true;
        return false;
    };
    for (const OtherRecord &record : dead) {
        for (const QByteArray &block : blocks) {
            bool listed = record.blocks.contains(block);
            for (const QByteArray &prefix : record.prefixes)
                listed = listed || IsBlockOf(block, prefix);
            if (listed && !claimedByLiving(block))
                ::unlinkat(dirFd, block.constData(), 0);
        }
        ::unlinkat(dirFd, record.name.constData(), 0);
    }
    return !alive.empty();
}

// Held while names are checked and claimed, so two windows cannot claim the same at once.
class FolderLock {
public:
    explicit FolderLock(int dirFd) : m_fd(dirFd) { ::flock(m_fd, LOCK_EX); }
    ~FolderLock() { ::flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

// Whether the folder open as `dirFd` is still the one at `folder`: a window
// that cleared the last blocks removes it while others wait for its lock.
bool StillThere(int dirFd, const QString &folder)
{
    struct stat open {
    }, named{};
    return ::fstat(dirFd, &open) == 0 && open.st_nlink > 0 &&
           ::lstat(NativePath(folder).constData(), &named) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// Removes the blocks under `prefixes` that are regular files, whoever is told of them.
void RemoveBlocksOf(int dirFd, const QList<QByteArray> &prefixes)
{
    if (prefixes.isEmpty())
        return;
    QList<QByteArray> blocks, records;
    List(dirFd, &blocks, &records);
    for (const QByteArray &block : blocks)
        for (const QByteArray &prefix : prefixes)
            if (IsBlockOf(block, prefix)) {
                ::unlinkat(dirFd, block.constData(), 0);
                break;
            }
}

} // namespace

Result<void> BlockRecord::Open(int dirFd)
{
    if (m_fd.get() >= 0)
        return {};
    static std::atomic<int> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            RecordPrefix + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial++);
        UniqueFd fd(::openat(dirFd, name.constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST)
            continue;
        if (fd.get() < 0)
            return SystemError(errno);
        ::flock(fd.get(), LOCK_EX);
        m_fd = std::move(fd);
        m_name = name;
        return {};
    }
    return SystemError(EEXIST);
}

void BlockRecord::Append(const QByteArray &line)
{
    if (m_fd.get() >= 0)
        WriteAll(m_fd.get(), line.constData(), static_cast<std::size_t>(line.size()));
}

Result<QByteArray> BlockRecord::Claim(const QString &source)
{
    const QString path = BlockFolderPath(m_tempDir);
    for (int attempt = 0;; ++attempt) {
        const Result<UniqueFd> folder = OpenBlockFolder(path, true);
        if (!folder.ok())
            return folder.error();
        const int dirFd = folder.value().get();
        FolderLock lock(dirFd);
        // Removed while this window waited for the lock: made anew and tried again.
        if (!StillThere(dirFd, path) && attempt < 20)
            continue;
        return ClaimIn(dirFd, source);
    }
}

Result<QByteArray> BlockRecord::ClaimIn(int dirFd, const QString &source)
{
    // The names running windows split under, and the file of each.
    QList<QByteArray> blocks, records;
    List(dirFd, &blocks, &records);
    std::vector<OtherRecord> running;
    for (const QByteArray &name : records) {
        if (name == m_name)
            continue;
        OtherRecord other = ReadRecord(dirFd, name, nullptr);
        if (other.alive)
            running.push_back(std::move(other));
    }
    const auto holder = [&running](const QByteArray &prefix) -> const OtherRecord * {
        for (const OtherRecord &other : running)
            for (const QByteArray &theirs : other.prefixes)
                if (NamesOverlap(theirs, prefix))
                    return &other;
        return nullptr;
    };
    // The usual names where they are free, else the first other names that are.
    const QByteArray usual = BlockNamePrefix(source);
    QByteArray prefix = usual;
    for (int other = 2; holder(prefix) && other <= MostOtherNames; ++other)
        prefix = BlockNamePrefix(source, other);
    if (holder(prefix))
        return Error{EBUSY,
                     QStringLiteral("另一个 Tolvane 窗口正在使用同名的文件块(它打开的文件是 ") +
                         holder(usual)->source +
                         QStringLiteral("),请先关闭那个窗口,或把文件改名后再打开。"),
                     ErrorKind::BlockNamesInUse};
    const Result<void> opened = Open(dirFd);
    if (!opened.ok())
        return opened.error();
    m_prefixes.append(prefix);
    Append("source " + NativePath(source).toHex() + "\nclaim " + prefix.toHex() + '\n');
    return prefix;
}

void BlockRecord::Release()
{
    if (m_fd.get() < 0)
        return;
    const Result<UniqueFd> opened = OpenBlockFolder(BlockFolderPath(m_tempDir), false);
    if (!opened.ok())
        return;
    FolderLock lock(opened.value().get());
    RemoveOwn(opened.value().get());
    // The record stays, telling no names: the next file claims its own. One
    // that cannot be emptied names only blocks that are gone, which is no harm.
    const bool emptied = ::ftruncate(m_fd.get(), 0) == 0;
    Q_UNUSED(emptied);
}

void BlockRecord::RemoveOwn(int dirFd)
{
    // Every block under the names claimed, told to the window or not (a split
    // stopped early, a block failed part-way): no running window can claim
    // those names while this one holds them.
    RemoveBlocksOf(dirFd, m_prefixes);
    m_prefixes.clear();
}

void BlockRecord::Add(const QByteArray &prefix, const BlockEntry &block)
{
    Append("block " + BlockName(prefix, block.number).toHex() + '\n');
}

void BlockRecord::Clear()
{
    const QString folder = BlockFolderPath(m_tempDir);
    const Result<UniqueFd> opened = OpenBlockFolder(folder, false);
    if (!opened.ok())
        return;
    const int dirFd = opened.value().get();
    {
        FolderLock lock(dirFd);
        RemoveOwn(dirFd);
        const bool others = RemoveDead(dirFd, m_name);
        if (!m_name.isEmpty())
            ::unlinkat(dirFd, m_name.constData(), 0);
        m_fd = UniqueFd();
        m_name.clear();
        // No other window runs: every block here is left over, and so is the folder.
        if (!others)
            ClearBlockFolder(m_tempDir);
    }
}

void BlockRecord::ClearLeftovers(const QString &tempDir)
{
    const Result<UniqueFd> opened = OpenBlockFolder(BlockFolderPath(tempDir), false);
    if (!opened.ok())
        return;
    const int dirFd = opened.value().get();
    FolderLock lock(dirFd);
    if (!RemoveDead(dirFd, QByteArray()))
        ClearBlockFolder(tempDir);
}

} // namespace tolvane
