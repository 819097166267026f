// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "view/rich_text_box.h"

#include <QObject>

#include <cstdint>
#include <vector>

class QTimer;

namespace tolvane {

class FinderHost;
class HitList;

// The marks of the rows listed that lie in the text on view, read from the
// list a step at a time: a block may hold millions of rows, and reading
// them all at once would hold the window up for a tenth of a second and more.
class HitMarks : public QObject {
public:
    HitMarks(FinderHost &host, QObject *parent);

    // Marks rows [first, first + count) of `list` on the text on view, in
    // place of the marks there: at once when they fit in one step, else a
    // step at a time from the event loop, the marks growing with each step.
    void Mark(const HitList &list, std::int64_t first, std::int64_t count);
    // No more steps; the marks there stay.
    void Stop();

    // Rows read in a step.
    static constexpr std::int64_t StepRows = 16384;

private:
    void Step();

    FinderHost &m_host;
    const HitList *m_list = nullptr;
    std::int64_t m_next = 0; // the next row to read
    std::int64_t m_end = 0;
    std::vector<RichTextBox::Highlight> m_marks;
    QTimer *m_steps;
};

} // namespace tolvane
