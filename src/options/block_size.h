// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane {

// The block size in KB, program-wide: read at start-up, changed by the options dialog.
extern std::int32_t FileSizeKB;

constexpr std::int32_t DefaultFileSizeKB = 512;

// Where the block size is kept.
inline const QString SettingsApp = QStringLiteral("KESTRO");
inline const QString SettingsSection = QStringLiteral("TVN");
inline const QString SettingsKey = QStringLiteral("FileSize");
// What the settings store answers for a missing key.
inline const QString MissingSetting = QStringLiteral("ERROR");

// The number at the start of `text` (sign, digits, fraction, exponent; blanks
// before it skipped); 0 when the text does not begin with a number.
double LeadingNumber(const QString &text);

// `text` as a whole, blanks around it allowed, read as a number.
std::optional<double> ParseNumber(const QString &text);

// The block size the stored text stands for: a number rounded half to even,
// used when it lies in 1..MaxBlockSizeKB; anything else means the default.
std::int32_t BlockSizeFromStored(const QString &stored);

} // namespace tolvane
