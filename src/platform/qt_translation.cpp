// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <memory>

namespace tolvane {

std::unique_ptr<QTranslator> TranslateQtToChinese()
{
    auto translator = std::make_unique<QTranslator>();
    // If Qt's Simplified Chinese file isn't found, null comes back and nothing is installed, so
    // callers must allow an empty result.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // This installs only a pointer; the returned unique_ptr still owns the translator, so it must
    // be kept alive for the translation to stay in use.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace tolvane
