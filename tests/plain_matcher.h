// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PCRE2 without its JIT and without any of the search's shortcuts, for the
// tests and the fuzzer to hold the search's lines against.

#include "search/matcher.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tolvane {

// One expression, matched the plain way.
class ReferenceMatcher {
public:
    // `matchLimit`, when given, leaves out lines that cost more than that.
    ReferenceMatcher(const QString &pattern, SearchOptions options, std::uint32_t matchLimit = 0)
    {
        std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
        if (!options.caseSensitive)
            flags |= PCRE2_CASELESS;
        flags |= options.regex ? PCRE2_NEVER_BACKSLASH_C : PCRE2_LITERAL;
        const QByteArray bytes = pattern.toUtf8();
        int code = 0;
        PCRE2_SIZE offset = 0;
        m_code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                          static_cast<PCRE2_SIZE>(bytes.size()), flags, &code, &offset, nullptr);
        if (m_code)
            m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
        if (matchLimit > 0) {
            m_context = pcre2_match_context_create(nullptr);
            pcre2_set_match_limit(m_context, matchLimit);
            pcre2_set_depth_limit(m_context, matchLimit / 10);
        }
    }
    ~ReferenceMatcher()
    {
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    ReferenceMatcher(const ReferenceMatcher &) = delete;
    ReferenceMatcher &operator=(const ReferenceMatcher &) = delete;

    bool valid() const { return m_code != nullptr; }
    // Whether the line (without its '\n') holds a hit; none past a limit.
    std::optional<bool> Matches(QByteArrayView line) const
    {
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(line.data()),
                                   static_cast<PCRE2_SIZE>(line.size()), 0, 0, m_data, m_context);
        if (rc == PCRE2_ERROR_NOMATCH)
            return false;
        if (rc < 0)
            return std::nullopt;
        return true;
    }

private:
    pcre2_code *m_code = nullptr;
    pcre2_match_data *m_data = nullptr;
    pcre2_match_context *m_context = nullptr;
};

} // namespace tolvane
