// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTranslator>

#include <memory>

namespace tolvane {

// Puts Qt's own texts (dialog buttons, OK, the file dialog, --help) in
// Simplified Chinese like the rest of the program, whatever the locale.
// Keep the translator for as long as the texts are used; empty when Qt's
// translation is not installed.
std::unique_ptr<QTranslator> TranslateQtToChinese();

} // namespace tolvane
