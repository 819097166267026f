// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cpu.h"

namespace tolvane {

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace tolvane
