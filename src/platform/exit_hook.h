// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace tolvane {

// Work that must run even when the program ends with exit(), which unwinds
// nothing (Qt ends it so when the display goes away): `run` runs then,
// unless the hook was disarmed or destroyed first.
class ExitHook {
public:
    explicit ExitHook(std::function<void()> run);
    ~ExitHook();
    ExitHook(const ExitHook &) = delete;
    ExitHook &operator=(const ExitHook &) = delete;

    void Disarm();

private:
    std::function<void()> m_run;
};

} // namespace tolvane
