// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"
#include "block_store/follow_file.h"

#include <QString>

namespace tolvane {

// The words the status line adds about following a growing file.

// "跟随中", after the status line's usual text while following is on.
QString FollowingMark();
// In its place while the view holds edits not saved, which following leaves alone.
QString FollowingPausedMark();
// What became of the file's name; empty when it is back as it was.
QString FollowNewsNote(FollowNews news, const Error &error);
// Why following stopped, or why the file was opened again from its start.
QString FollowEndNote(const FollowOutcome &outcome);

} // namespace tolvane
