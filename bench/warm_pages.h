// SPDX-License-Identifier: GPL-3.0-or-later
// Memory freed a moment before, for a benchmark's next timed step.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

// Fills and drops `mib` MiB of page cache beside `file`. On a virtual
// machine whose host backs its memory only once touched, and takes back what
// stays free for a few seconds, filling pages the machine has not used lately
// costs up to ten times more than filling pages freed a moment ago; which of
// the two a timed command and its anchor get is chance. Done just before
// each, it gives both pages freed a moment ago, as on a machine whose memory
// is its own.
inline void WarmPages(const QString &file, int mib)
{
    const QByteArray folder = QFileInfo(file).absolutePath().toLocal8Bit();
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        std::exit(1);
    const QByteArray chunk(1 << 20, 'w');
    for (int i = 0; i < mib; ++i)
        if (::write(fd, chunk.constData(), static_cast<std::size_t>(chunk.size())) != chunk.size())
            std::exit(1);
    ::close(fd);
}
