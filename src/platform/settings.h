// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolvane {

// The per-user settings store: <config dir>/<app>.conf, [section] key=value.
QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &fallback);
// False when the value could not be written.
bool SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value);

} // namespace tolvane
