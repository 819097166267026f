// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cpu.h"

namespace tolvane {

// The processor is asked before main(): the features are read first, as
// they must be when asked from a static initializer.
const bool ProcessorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

} // namespace tolvane
