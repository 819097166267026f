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
// The key is no longer there: reading it gives the fallback. False when that
// could not be written.
bool RemoveSetting(const QString &app, const QString &section, const QString &key);

} // namespace tolvane
