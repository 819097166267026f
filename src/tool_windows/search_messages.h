// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/error.h"

#include <QString>

#include <cstdint>

namespace tolvane {

// The sentences the window shows about finding.

// Why a search could not go on.
QString SearchFailureMessage(const Error &error);
// A block that could not be read and was left out.
QString BlockSkippedMessage(std::int64_t block, const Error &error);
// "找不到“<pattern>”。"
QString NotFoundMessage(const QString &pattern);
// A step that went on from the other end of the file (`forward`: from the end to the start).
QString WrappedMessage(bool forward);
// A search asked for with no file open.
QString NothingOpenMessage();
// A step waits for a block the split has not written yet; `done` of `total` bytes are split.
QString WaitingForBlockMessage(std::int64_t block, std::int64_t done, std::int64_t total);
// Saving the lines listed: under way, done (`partial`: the search still ran,
// only the lines listed then are saved), or failed.
QString SavingMessage(std::int64_t rowsDone, std::int64_t rows);
QString SavedMessage(std::int64_t lines, const QString &path, bool partial);
QString SaveFailedMessage(const QString &path, const Error &error);

} // namespace tolvane
