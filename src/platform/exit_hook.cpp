// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exit_hook.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The hooks armed now.
std::vector<ExitHook *> &Armed()
{
    static std::vector<ExitHook *> hooks;
    return hooks;
}

void Remove(ExitHook *hook)
{
    auto &armed = Armed();
    armed.erase(std::remove(armed.begin(), armed.end(), hook), armed.end());
}

} // namespace

void ExitHook::Arm(std::function<void()> run)
{
    m_run = std::move(run);
    Remove(this);
    // The list first: made before the handler is registered, it is destroyed after it runs.
    Armed().push_back(this);
    static const bool registered = std::atexit([] {
                                       for (ExitHook *hook : std::vector<ExitHook *>(Armed()))
                                           if (hook->m_run)
                                               hook->m_run();
                                   }) == 0;
    (void)registered;
}

ExitHook::~ExitHook()
{
    Remove(this);
}

void ExitHook::Disarm()
{
    Remove(this);
}

} // namespace tolvane
