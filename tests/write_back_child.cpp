// SPDX-License-Identifier: GPL-3.0-or-later
// A write-back in a process of its own, for tests that kill it part-way:
//   write_back_child FILE OFFSET LENGTH BYTES_FILE RECORDS [DIE_AFTER [named]]
// writes the bytes of BYTES_FILE back over LENGTH bytes at OFFSET of FILE,
// recording in the folder RECORDS; with DIE_AFTER it kills itself with
// SIGKILL once that many bytes are written (the progress counts the copy,
// then the rewrite in place; -1: never); "named" gives the new file a name
// from the start. Exits 0 when written, 1 when not.
#include "document/write_back.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdint>
#include <cstdio>

using namespace tolvane;

int main(int argc, char *argv[])
{
    if (argc < 6)
        return 2;
    QFile bytes(QFile::decodeName(argv[4]));
    if (!bytes.open(QIODevice::ReadOnly))
        return 2;
    const WriteBackRequest request{QFile::decodeName(argv[1]), QByteArray(argv[2]).toLongLong(),
                                   QByteArray(argv[3]).toLongLong(), bytes.readAll()};
    WriteBackControl control;
    control.records = QFile::decodeName(argv[5]);
    control.freeSpace = [](const QString &) { return std::int64_t{1} << 40; };
    const std::int64_t dieAfter = argc > 6 ? QByteArray(argv[6]).toLongLong() : -1;
    if (dieAfter >= 0)
        control.progress = [dieAfter](std::int64_t done, std::int64_t) {
            if (done >= dieAfter)
                std::raise(SIGKILL);
        };
    control.unnamedCopy = !(argc > 7 && QByteArray(argv[7]) == "named");
    const Result<WriteBackWay> written = WriteBack(request, control);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().reason.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
