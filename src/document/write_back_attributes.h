// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

namespace tolvane {

// Gives the file open as `to` the extended attributes of the one open as
// `from`, its access control list (system.posix_acl_access) among them; an
// access control list `to` got from its folder but `from` lacks goes. Where
// the file system keeps none of a kind, there is nothing to keep. A
// security.* attribute the system refuses to set (its security label is the
// policy's to give; a file capability needs privileges) does not fail the
// copy; any other attribute that cannot be kept does.
Result<void> CopyExtendedAttributes(int from, int to);

} // namespace tolvane
