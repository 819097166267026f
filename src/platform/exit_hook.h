// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace tolvane {

// Work that must run even when the program ends with exit(), which unwinds
// nothing (Qt ends it so when the display goes away): once armed, `run` runs
// then, unless the hook was disarmed or destroyed first.
//
// exit() destroys the function-local statics made after the first hook was
// armed before it runs the hooks: arm it once the work has used what it
// needs (a window, once it has started).
class ExitHook {
public:
    ExitHook() = default;
    ~ExitHook();
    ExitHook(const ExitHook &) = delete;
    ExitHook &operator=(const ExitHook &) = delete;

    void Arm(std::function<void()> run);
    void Disarm();

private:
    std::function<void()> m_run;
};

} // namespace tolvane
