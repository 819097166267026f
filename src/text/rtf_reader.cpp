// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/rtf_reader.h"

#include "text/text_codec.h"

#include <QHash>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Where what is read goes: shown text, the font or colour table being filled in, or nowhere.
enum class Destination { Text, FontTable, ColorTable, Skip };

struct State {
    RtfFormat format;
    Destination destination = Destination::Text;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    int font = -1;
};

// Maps a font's \fcharset number to an iconv encoding name. An unknown number gives an empty name,
// which the font table does not record.
QByteArray CodePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return "CP1252";
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "GB18030"; // a superset of code page 936
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    default: return QByteArray();
    }
}

// Names the encoding for an \ansicpg or \cpg number: 1252 gives CP1252, 936 and 54936 both give
// GB18030, and 65001 gives UTF-8.
QByteArray CodePageNumber(int number)
{
    if (number == 936 || number == 54936)
        return "GB18030";
    if (number == 65001)
        return "UTF-8";
    return "CP" + QByteArray::number(number);
}

bool IsSkippedDestination(const QByteArray &word)
{
    // Group destinations whose contents are never shown; Word() honours a match only as a group's
    // first word.
    static const QByteArray skipped[] = {
        "stylesheet",   "info",
        "pict",         "object",
        "header",       "headerl",
        "headerr",      "headerf",
        "footer",       "footerl",
        "footerr",      "footerf",
        "listtable",    "listoverridetable",
        "rsidtbl",      "generator",
        "themedata",    "colorschememapping",
        "latentstyles", "datastore",
        "xmlnstbl",     "mmathPr",
        "fldinst",      "bkmkstart",
        "bkmkend",      "pntext",
        "pntxta",       "pntxtb",
        "revtbl",       "filetbl",
        "private",      "xe",
        "tc",           "nonshppict",
        "shpinst",      "fchars",
        "lchars",       "operator",
        "author",       "comment",
    };
    return std::find(std::begin(skipped), std::end(skipped), word) != std::end(skipped);
}

// The character a control word such as \emdash stands for; 0 for none.
char16_t SpecialCharacter(const QByteArray &word)
{
    static const struct {
        const char *word;
        char16_t character;
    } table[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    };
    // A linear search of seven entries.
    for (const auto &entry : table)
        if (word == entry.word)
            return entry.character;
    return 0;
}

class Parser {
public:
    explicit Parser(QByteArrayView in) : m_in(in) {}

    // One pass over the bytes. Braces push and pop State, a backslash starts a control word or
    // symbol, and any other byte goes to Character().
    RtfDocument Run()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            switch (c) {
            case '{':
                // Pending bytes are decoded before the group can change the font or format, so
                // they keep the code page they were written in.
                Flush();
                m_stack.push_back(m_state);
                m_groupStart = true;
                m_skipLeft = 0;
                // continue skips the reset at the end of the loop, so the next control word still
                // sees that it opens the group.
                continue;
            case '}':
                Flush();
                // Leaving the colour table clears the flag of an entry left open without its ';'.
                if (m_state.destination == Destination::ColorTable)
                    m_colorComponent = false;
                // An unmatched '}' leaves the outermost state as it is.
                if (!m_stack.empty()) {
                    m_state = m_stack.back();
                    m_stack.pop_back();
                }
                m_skipLeft = 0;
                break;
            case '\\': ControlWord(); break;
            // Line breaks in the RTF source are not text; \par and the like produce them.
            case '\r':
            case '\n': break;
            default: Character(c); break;
            }
            m_groupStart = false;
        }
        // Bytes still pending at the end are decoded too, and input with groups left open is read
        // as far as it goes.
        Flush();
        return std::move(m_doc);
    }

private:
    void Character(char c)
    {
        if (m_skipLeft > 0) {
            --m_skipLeft;
            return;
        }
        switch (m_state.destination) {
        case Destination::Text: m_pending += c; break;
        case Destination::ColorTable:
            // Each ';' closes a colour entry. One with no \red, \green or \blue is stored as no
            // colour: {\colortbl;\red255\green0\blue0;} gives entry 0 none and entry 1 0xFF0000.
            if (c == ';') {
                m_colors.push_back(m_colorComponent ? std::optional<std::uint32_t>(m_color)
                                                    : std::nullopt);
                m_color = 0;
                m_colorComponent = false;
            }
            break;
        default: break;
        }
    }

    void ControlWord()
    {
        // A backslash as the very last byte reads nothing.
        if (m_pos >= m_in.size())
            return;
        const char first = m_in[m_pos];
        if (!IsLetter(first)) {
            ++m_pos;
            ControlSymbol(first);
            m_groupStart = false;
            return;
        }
        const qsizetype start = m_pos;
        // A control word's name is at most 32 letters; letters beyond that are read afterwards as
        // ordinary characters.
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos]) && m_pos - start < 32)
            ++m_pos;
        const QByteArray word = m_in.sliced(start, m_pos - start).toByteArray();
        std::optional<int> number;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        qint64 value = 0;
        int digits = 0;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            if (digits < 10)
                value = value * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
        }
        if (digits > 0)
            number = static_cast<int>(
                std::clamp<qint64>(negative ? -value : value, -2147483647, 2147483647));
        // One space after a control word only ends it and is consumed; a second space is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        // Taken before the reset, since Word() accepts most destinations only as a group's first
        // word.
        const bool atGroupStart = m_groupStart;
        m_groupStart = false;
        Word(word, number, atGroupStart);
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    static int Hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            // \'hh needs two more bytes; an escape cut off by the end of input ends the parse.
            if (m_pos + 2 > m_in.size()) {
                m_pos = m_in.size(); // cut off inside the escape
                return;
            }
            const int hi = Hex(m_in[m_pos]), lo = Hex(m_in[m_pos + 1]);
            m_pos += 2;
            // An escape with a non-hex digit is dropped whole, with both of its bytes consumed.
            if (hi < 0 || lo < 0)
                return;
            if (m_skipLeft > 0) {
                --m_skipLeft;
                return;
            }
            // Kept as a raw byte, not yet a character; Flush() decodes it with the current font's
            // code page.
            if (m_state.destination == Destination::Text)
                m_pending += static_cast<char>(hi * 16 + lo);
            return;
        }
        case '*': // a destination this reader need not know: skip its group
            // Outside every group \* is ignored, so the document itself is never skipped. Inside
            // one, the group is dropped until its '}' restores the saved state.
            if (!m_stack.empty())
                m_state.destination = Destination::Skip;
            return;
        case '\\':
        case '{':
        // Escaped braces and backslashes are literal characters.
        case '}': Character(c); return;
        // \~ gives a non-breaking space, \_ a non-breaking hyphen.
        case '~': Text(QString(QChar(0x00A0))); return;
        case '_': Text(QString(QChar(0x2011))); return;
        case '\n':
        // A backslash before a line break of the source reads as \par.
        case '\r': Word("par", std::nullopt, false); return;
        default: return; // \- optional hyphen, \| and others show nothing
        }
    }

    void Word(const QByteArray &word, std::optional<int> number, bool atGroupStart)
    {
        // A word with no number is taken as 1, so \b turns bold on and \b0 turns it off.
        const int n = number.value_or(1);
        State &s = m_state;
        if (s.destination == Destination::Skip)
            return;
        if (s.destination == Destination::FontTable) {
            // In the font table, \f picks the entry that later \fcharset and \cpg words describe.
            // Both insert for the same font, so whichever comes last wins.
            if (word == "f")
                m_tableFont = n;
            else if (word == "fcharset" && !CodePageOfCharset(n).isEmpty())
                m_fontCodePage.insert(m_tableFont, CodePageOfCharset(n));
            else if (word == "cpg" && number)
                m_fontCodePage.insert(m_tableFont, CodePageNumber(n));
            return;
        }
        if (s.destination == Destination::ColorTable) {
            // Each component is clamped to 0..255 and packed as 0xRRGGBB: \green128 sets bits 8 to
            // 15 to 0x80.
            const auto component = static_cast<std::uint32_t>(std::clamp(n, 0, 255));
            if (word == "red")
                m_color = (m_color & 0x00FFFF) | (component << 16);
            else if (word == "green")
                m_color = (m_color & 0xFF00FF) | (component << 8);
            else if (word == "blue")
                m_color = (m_color & 0xFFFF00) | component;
            else
                return;
            m_colorComponent = true;
            return;
        }

        // Other destinations count only as a group's first word; \fonttbl and \colortbl switch
        // wherever they come.
        if (atGroupStart || word == "fonttbl" || word == "colortbl") {
            if (word == "fonttbl") {
                // Text read so far is decoded while the destination is still Text.
                Flush();
                s.destination = Destination::FontTable;
                return;
            }
            if (word == "colortbl") {
                Flush();
                s.destination = Destination::ColorTable;
                return;
            }
            if (IsSkippedDestination(word)) {
                Flush();
                s.destination = Destination::Skip;
                return;
            }
        }

        // Paragraph, line, section, page and row breaks all become a newline; \tab and \cell
        // become a tab.
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            Text(QStringLiteral("\n"));
        } else if (word == "tab" || word == "cell") {
            Text(QStringLiteral("\t"));
        } else if (word == "u" && number) {
            const int code = *number < 0 ? *number + 65536 : *number;
            m_skipLeft = 0;
            Text(QString(QChar(static_cast<char16_t>(code & 0xFFFF))));
            // The next s.unicodeSkip characters are the fallback for readers without Unicode and
            // are dropped.
            m_skipLeft = s.unicodeSkip;
        } else if (word == "uc") {
            // Clamped to 0..16 and kept in the group's State, so it reverts at '}'.
            s.unicodeSkip = std::clamp(n, 0, 16);
        } else if (const char16_t c = SpecialCharacter(word)) {
            Text(QString(QChar(c)));
        } else if (word == "ansicpg" && number) {
            // Earlier bytes are decoded with the old code page before it changes.
            Flush();
            m_doc.codePage = CodePageNumber(n);
        } else {
            Format(word, number, n);
        }
    }

    void Format(const QByteArray &word, std::optional<int> number, int n)
    {
        RtfFormat &f = m_state.format;
        // Changes go to a copy, so a word that repeats the current format splits no run.
        RtfFormat changed = f;
        int font = m_state.font;
        if (word == "b")
            changed.bold = n != 0;
        else if (word == "i")
            changed.italic = n != 0;
        else if (word == "ul")
            changed.underline = n != 0;
        else if (word == "ulnone")
            changed.underline = false;
        else if (word == "fs")
            changed.halfPoints = number ? std::clamp(n, 0, 3276) : 0;
        else if (word == "cf") {
            // The \cf number indexes the colour table as read so far. An index out of range, or an
            // entry with no colour, clears hasColor.
            const std::optional<std::uint32_t> color =
                n >= 0 && static_cast<size_t>(n) < m_colors.size()
                    ? m_colors[static_cast<size_t>(n)]
                    : std::nullopt;
            changed.hasColor = color.has_value();
            changed.rgb = color.value_or(0);
        } else if (word == "plain")
            changed = RtfFormat();
        else if (word == "f")
            font = n;
        else
            return; // a word that changes nothing shown
        // Only a real change flushes, so pending bytes are decoded under the old format and font
        // before either one changes.
        if (changed != f || font != m_state.font) {
            Flush();
            f = changed;
            m_state.font = font;
        }
    }

    // A font whose table entry gave a \fcharset or \cpg uses that code page; any other falls back
    // to the document's.
    QByteArray CodePage() const
    {
        const auto it = m_fontCodePage.constFind(m_state.font);
        return it != m_fontCodePage.constEnd() ? it.value() : m_doc.codePage;
    }

    // Bytes of text wait here until something else comes, then are decoded at once,
    // so that a character written as two \'hh escapes stays one character.
    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        // std::exchange empties m_pending before decoding, so each byte is decoded once.
        const QByteArray bytes = std::exchange(m_pending, QByteArray());
        Append(DecodeText(bytes, CodePage()));
    }

    void Text(const QString &text)
    {
        if (m_skipLeft > 0 && text != QStringLiteral("\n")) {
            --m_skipLeft;
            return;
        }
        if (m_state.destination != Destination::Text)
            return;
        // Pending bytes go out first, so the text keeps its order.
        Flush();
        Append(text);
    }

    void Append(const QString &text)
    {
        if (text.isEmpty())
            return;
        // Text in the same format as the last run joins it; a format change starts a new run, and
        // empty text makes none.
        if (m_doc.runs.empty() || m_doc.runs.back().format != m_state.format)
            m_doc.runs.push_back(RtfRun{QString(), m_state.format});
        m_doc.runs.back().text += text;
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    RtfDocument m_doc;
    State m_state;
    std::vector<State> m_stack;
    // True just after '{', until the next token is read.
    bool m_groupStart = false;
    int m_skipLeft = 0;
    QByteArray m_pending;
    // Code page of each font number, filled in from the font table.
    QHash<int, QByteArray> m_fontCodePage;
    // The font-table entry being described; -1 before any \f in the table.
    int m_tableFont = -1;
    // Colour table in order; entry n is what \cfN names.
    std::vector<std::optional<std::uint32_t>> m_colors;
    // Colour being built from \red, \green and \blue until its ';'.
    std::uint32_t m_color = 0;
    bool m_colorComponent = false;
};

} // namespace

// The text of all runs joined, with their formats dropped.
QString RtfDocument::text() const
{
    QString all;
    for (const RtfRun &run : runs)
        all += run.text;
    return all;
}

bool LooksLikeRtf(QByteArrayView bytes)
{
    // Checks only the opening "{\rtf".
    return bytes.startsWith("{\\rtf");
}

RtfDocument ParseRtf(QByteArrayView bytes)
{
    // Never fails: any bytes give a document, possibly an empty one.
    return Parser(bytes).Run();
}

} // namespace tolvane
