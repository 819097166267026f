#include "block_store/paths.h"

#include <QFile>

#include <cstdlib>

QString GetTempDir()
{
    const char *env = std::getenv("TMPDIR");
    QString dir = (env && env[0] == '/') ? QFile::decodeName(env) : QStringLiteral("/tmp");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString GetFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString BlockFolderPath(const QString &tempDir) { return tempDir + QStringLiteral("FILEDATA"); }

QString BlockFileName(const QString &source, std::int64_t number)
{
    return GetFileName(source) + QString::number(number);
}

QString BlockPath(const QString &tempDir, const QString &source, std::int64_t number)
{
    return BlockFolderPath(tempDir) + QLatin1Char('/') + BlockFileName(source, number);
}
