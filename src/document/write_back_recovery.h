// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace tolvane {

// A whole new copy the next start could not put in its file's place.
struct KeptCopy {
    QString file;
    QString copy;
    QString reason;
};

// What the start did with the write-backs a killed program left unfinished.
struct InterruptedWriteBacks {
    // Files rewritten in place whose rewrite was finished: whole and new under every name.
    std::vector<QString> finished;
    // Files that changed after the kill, or could not be finished: each new
    // copy stays (with its record) and is named to the user.
    std::vector<KeptCopy> kept;

    bool empty() const { return finished.empty() && kept.empty(); }
};

// At start: acts on the records in `folder` (WriteBackRecordFolder() but in
// tests) that no running write-back holds. A new copy that never took its
// file's place is removed. A file that was being rewritten in place is
// finished from its synced copy when it is still the file the record names
// in a state the rewrite can leave it in (the same device and inode, a
// length the rewrite passes through, changed no earlier than the rewrite
// began), and the copy removed; else the copy is kept and named.
InterruptedWriteBacks FinishInterruptedWriteBacks(const QString &folder);

} // namespace tolvane
