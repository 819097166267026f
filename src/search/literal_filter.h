// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tolvane {

// Texts one of which every hit of an expression holds: the lines without any
// of them need no matching.
struct RequiredLiteral {
    // A line with a hit holds at least one of these (UTF-8, each 2 bytes or more;
    // `caseless`: ASCII letters lower-cased, found without regard to ASCII case).
    std::vector<QByteArray> any;
    bool caseless = false;
    // The pattern is a fixed text and `any` is that one text: a place where it
    // stands IS a hit, no expression needed.
    bool exact = false;
};

// What every hit of `pattern` must hold, read from the expression as typed;
// none when it is written in a way not read here, or nothing sure is found.
// Without regard to case, only characters that PCRE2 matches as themselves
// alone (ASCII but k and s, scripts without case) are ever in a text.
std::optional<RequiredLiteral> RequiredLiteralOf(const QString &pattern, bool regex, bool caseless);

// Steps through the places in one text where any of a literal's texts stands.
class LiteralScan {
public:
    explicit LiteralScan(const RequiredLiteral &literal);

    // The first place at or after `from` in text[0, size) where one of the
    // texts starts (the leftmost, the longest text of those starting there;
    // *length set to its size), or nullptr. Calls on the same text (same
    // pointer and size) each with `from` past the place the call before
    // returned look at each byte at most once per text: where each was found
    // next is remembered. Any other call starts afresh (after a nullptr, a
    // smaller or the same `from`, another text), as does one where a place
    // remembered no longer holds its text: a buffer filled anew in the same
    // place is read anew when its search starts from its beginning.
    const char *Next(const char *text, std::size_t size, std::size_t from, std::size_t *length);
    // The text searched is gone: nothing remembered of it holds.
    void Restart() { m_text = nullptr; }

private:
    struct Place {
        std::size_t at = 0;
        bool known = false; // searched for since the text was taken up
        bool found = false; // else none at or after the `from` it was searched from
    };
    std::size_t Find(std::size_t index, const char *text, std::size_t size, std::size_t from) const;
    bool StandsAt(std::size_t index, const char *text, std::size_t at) const;

    std::vector<QByteArray> m_texts;
    bool m_caseless = false;
    std::vector<Place> m_next;
    const char *m_text = nullptr;
    std::size_t m_size = 0;
    std::optional<std::size_t> m_returned; // the place the call before returned
};

} // namespace tolvane
