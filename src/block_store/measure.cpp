// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_store/measure.h"

#include "base/error.h"
#include "base/native_path.h"
#include "block_store/block_copier.h"
#include "block_store/block_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace tolvane {

Result<std::int64_t> MeasureFile(const QString &path, BlockIdentity *identity)
{
    // An empty path is refused as a name that does not exist (ENOENT), and the system is not
    // asked.
    if (path.isEmpty())
        return SystemError(ENOENT);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is measured as the file it names.
    if (::stat(NativePath(path).constData(), &st) != 0)
        return SystemError(errno);
    if (const Result<void> regular = CheckRegularFile(st.st_mode); !regular)
        return regular.error();
    if (identity)
        *identity = IdentityOf(st);
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace tolvane
