// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvane {

struct RtfFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0; // font size; 0 for the view's own
    bool hasColor = false;
    std::uint32_t rgb = 0; // 0xRRGGBB when hasColor

    bool operator==(const RtfFormat &o) const
    {
        return bold == o.bold && italic == o.italic && underline == o.underline &&
               halfPoints == o.halfPoints && hasColor == o.hasColor && rgb == o.rgb;
    }
    bool operator!=(const RtfFormat &o) const { return !(*this == o); }
};

// A stretch of text in one format; paragraphs end in '\n'.
struct RtfRun {
    QString text;
    RtfFormat format;
};

struct RtfDocument {
    std::vector<RtfRun> runs;
    QByteArray codePage = "CP1252"; // the document's ANSI code page, as an iconv name
    QString text() const;
};

// True for bytes that begin as an RTF document does.
bool LooksLikeRtf(QByteArrayView bytes);

// Reads the text and character formatting of an RTF document: paragraphs,
// bold, italic, underline, size, colour, \uN and \'hh characters (in the code
// page of the document or of the font in use). Groups that hold no text are
// skipped. Malformed or cut-off input gives what could be read; the work is
// linear in the input and uses no recursion.
RtfDocument ParseRtf(QByteArrayView bytes);

} // namespace tolvane
