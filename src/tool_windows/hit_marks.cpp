// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_windows/hit_marks.h"

#include "search/hit.h"
#include "tool_windows/find_results.h"
#include "tool_windows/finder_host.h"
#include "view/rich_text_box.h"

#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolvane {

HitMarks::HitMarks(FinderHost &host, QObject *parent)
    : QObject(parent), m_host(host), m_steps(new QTimer(this))
{
    m_steps->setSingleShot(true);
    m_steps->setInterval(0);
    connect(m_steps, &QTimer::timeout, this, &HitMarks::Step);
}

void HitMarks::Mark(const HitList &list, std::int64_t first, std::int64_t count)
{
    m_marks.clear();
    m_marks.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    m_list = &list;
    m_next = first;
    m_end = first + std::max<std::int64_t>(count, 0);
    // A few are marked at once. Else the first step too comes from the event
    // loop, after whatever asked for the marks: it reads the block, which
    // for a big block takes about as long as a step.
    if (m_end - m_next > StepRows)
        m_steps->start();
    else
        Step();
}

void HitMarks::Stop()
{
    m_steps->stop();
    m_list = nullptr;
    m_marks.clear();
}

void HitMarks::Step()
{
    // The rows went meanwhile (the list was cleared or cut short): whoever
    // did that marks the text again.
    if (!m_list || m_end > m_list->rows().size()) {
        Stop();
        return;
    }
    const std::int64_t end = std::min(m_end, m_next + StepRows);
    for (; m_next < end; ++m_next) {
        const Hit hit = m_list->PlaceAt(m_next);
        if (hit.fileLine == 0)
            continue; // its block could not be read
        m_marks.push_back(RichTextBox::Highlight{{hit.at.line, hit.at.column}, hit.length});
    }
    if (m_next < m_end) {
        m_host.MarkText(m_marks);
        m_steps->start();
        return;
    }
    m_host.MarkText(std::move(m_marks));
    Stop();
}

} // namespace tolvane
