// SPDX-License-Identifier: GPL-3.0-or-later
#include "stand_ins.h"

bool ScriptedDialog::Answer(bool save)
{
    // The request is logged before any answer is taken, so shows left unanswered are recorded too.
    m_requests->push_back({save, DialogTitle, Flags, Filter, InitDir});
    FileName.clear();
    if (m_answers->empty())
        return false;
    FileName = m_answers->front();
    m_answers->pop_front();
    return !FileName.isEmpty();
}
