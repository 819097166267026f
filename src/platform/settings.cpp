// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings.h"

#include <QSettings>

namespace tolvane {

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &fallback)
{
    // A fresh QSettings per call means each read sees what an earlier call saved; section/key is
    // QSettings' group syntax.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, app);
    return store.value(section + QLatin1Char('/') + key, fallback).toString();
}

bool SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, app);
    store.setValue(section + QLatin1Char('/') + key, value);
    // sync() writes immediately so that status() can report a failed write here rather than going
    // unseen.
    store.sync();
    return store.status() == QSettings::NoError;
}

bool RemoveSetting(const QString &app, const QString &section, const QString &key)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, app);
    // Removing a key that isn't there is no error; the result reflects only whether the store was
    // written.
    store.remove(section + QLatin1Char('/') + key);
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace tolvane
