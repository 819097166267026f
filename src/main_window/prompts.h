// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/common_dialog.h"
#include "platform/message_boxes.h"

#include <memory>

namespace tolvane {

// What the window and its parts ask the user through: the file dialog and
// the message boxes (tests put scripted stand-ins in their place).
struct Prompts {
    std::unique_ptr<CommonDialog> dialog;
    std::unique_ptr<MessageBoxes> boxes;
};

} // namespace tolvane
