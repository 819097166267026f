// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/matcher.h"

#include "base/cpu.h"
#include "base/error.h"
#include "base/utf8.h"
#include "search/literal_filter.h"
#include "text/line_ends.h"

#include <string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <immintrin.h>
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// Past these a line is given up as too costly for the expression: seconds, not hours.
constexpr std::uint32_t MatchLimit = 20'000'000;
constexpr std::uint32_t DepthLimit = 100'000;
constexpr std::uint32_t HeapLimitKiB = 64 * 1024;
constexpr std::size_t JitStackMax = std::size_t{4} * 1024 * 1024;
// Characters of a fixed text compiled as one expression; PCRE2 refuses one
// of some tens of thousands without regard to case.
constexpr qsizetype FixedPartLength = 8192;

// What is wrong with an expression, in the user's words; none for the rare
// faults, which PCRE2's own words tell alone.
QString CompileFault(int code)
{
    switch (code) {
    case PCRE2_ERROR_END_BACKSLASH: return QStringLiteral("表达式以单独的 \\ 结尾");
    case PCRE2_ERROR_UNKNOWN_ESCAPE: return QStringLiteral("\\ 后面的字符无法识别");
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER: return QStringLiteral("{} 中的次数前大后小");
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG: return QStringLiteral("{} 中的次数太大");
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return QStringLiteral("[ 缺少配对的 ]");
    case PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS: return QStringLiteral("[] 中不能用这个转义");
    case PCRE2_ERROR_CLASS_RANGE_ORDER: return QStringLiteral("[] 中的范围前大后小");
    case PCRE2_ERROR_QUANTIFIER_INVALID: return QStringLiteral("重复符号前面没有可以重复的内容");
    case PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY: return QStringLiteral("(? 后面的字符无法识别");
    case PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS: return QStringLiteral("[:名称:] 只能写在 [] 里面");
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS: return QStringLiteral("( 缺少配对的 )");
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE: return QStringLiteral("引用了不存在的分组");
    case PCRE2_ERROR_MISSING_COMMENT_CLOSING: return QStringLiteral("注释 (?# 缺少配对的 )");
    case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP: return QStringLiteral("括号套得太深");
    case PCRE2_ERROR_PATTERN_TOO_LARGE: return QStringLiteral("表达式太大");
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS: return QStringLiteral(") 没有配对的 (");
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
    case PCRE2_ERROR_LOOKBEHIND_TOO_LONG:
        return QStringLiteral("向后查看 (?<= ) 的长度须固定且不太长");
    case PCRE2_ERROR_UNKNOWN_POSIX_CLASS: return QStringLiteral("没有这个 [:名称:] 字符类");
    case PCRE2_ERROR_CODE_POINT_TOO_BIG: return QStringLiteral("字符编码太大");
    case PCRE2_ERROR_MISSING_NAME_TERMINATOR: return QStringLiteral("分组名称没有结束符");
    case PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME: return QStringLiteral("两个分组用了同一个名称");
    case PCRE2_ERROR_SUBPATTERN_NAME_EXPECTED: return QStringLiteral("这里应当是分组名称");
    case PCRE2_ERROR_BACKSLASH_C_CALLER_DISABLED:
    case PCRE2_ERROR_BACKSLASH_C_LIBRARY_DISABLED: return QStringLiteral("不支持 \\C");
    default: return {};
    }
}

QString CompileMessage(int code, std::size_t offset, const QByteArray &pattern)
{
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(code, text, sizeof text);
    const QString own = QString::fromUtf8(reinterpret_cast<const char *>(text));
    const QString fault = CompileFault(code);
    const qsizetype at = QString::fromUtf8(pattern.left(static_cast<qsizetype>(offset))).size() + 1;
    return QStringLiteral("正则表达式有误(第 %1 个字符附近):%2")
        .arg(at)
        .arg(fault.isEmpty() ? own : QStringLiteral("%1(%2)").arg(fault, own));
}

// The bytes between the first and the last, which are known to match.
inline bool SameMiddle(const char *at, const char *needle, std::size_t size)
{
    if (size <= 10) { // short needles are common: no call
        for (std::size_t k = 1; k + 1 < size; ++k)
            if (at[k] != needle[k])
                return false;
        return true;
    }
    return std::memcmp(at + 1, needle + 1, size - 2) == 0;
}

} // namespace

struct Matcher::Compiled {
    // Each expression twice over: for lines of valid UTF-8, and, in PCRE2's
    // invalid-UTF mode, for lines with bytes that are not UTF-8.
    struct Program {
        pcre2_code *valid = nullptr;
        pcre2_code *invalid = nullptr;
    };
    Program code;
    // A long fixed text without regard to case is compiled in parts (one
    // expression would be too large); each after the first must follow at once.
    std::vector<Program> rest;
    bool jit = false;
    ~Compiled()
    {
        Free(code);
        for (const Program &part : rest)
            Free(part);
    }
    static void Free(const Program &program)
    {
        pcre2_code_free(program.valid);
        pcre2_code_free(program.invalid);
    }
};

namespace {

// Whether PCRE2's JIT matches what its interpreter does on characters beyond
// ASCII in this mode. PCRE2 10.42's JIT in invalid-UTF mode finds no \S, \W
// or \D in "é"; a library with that fault is asked without its JIT there.
bool JitIsSound(std::uint32_t flags)
{
    static const char *const probes[] = {"\\S", "\\W", "\\D", "[^a]", "\\S+x"};
    static const char subject[] = "\xC3\xA9x"; // éx
    for (const char *probe : probes) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code *compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(probe),
                                             PCRE2_ZERO_TERMINATED, flags, &code, &offset, nullptr);
        if (!compiled)
            return false;
        pcre2_match_data *data = pcre2_match_data_create_from_pattern(compiled, nullptr);
        const bool sound = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0 &&
                           pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(subject),
                                       sizeof subject - 1, 0, 0, data, nullptr) >= 0 &&
                           pcre2_get_ovector_pointer(data)[0] == 0;
        pcre2_match_data_free(data);
        pcre2_code_free(compiled);
        if (!sound)
            return false;
    }
    return true;
}

struct JitHealth {
    bool valid = false;
    bool invalid = false;
};

const JitHealth &Jit()
{
    static const JitHealth health{JitIsSound(PCRE2_UTF),
                                  JitIsSound(PCRE2_UTF | PCRE2_MATCH_INVALID_UTF)};
    return health;
}

} // namespace

struct MatchScratch::Data {
    pcre2_match_data *matchData = nullptr;
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *jitStack = nullptr;
    // The line last matched: the next call mostly starts inside it or at its
    // end. Whether it is valid UTF-8 is known once for all its calls.
    const char *lineText = nullptr;
    std::size_t lineTextSize = 0;
    std::size_t lineStart = 0;
    std::size_t lineEnd = 0;
    bool lineValid = false;
    std::optional<LiteralScan> literalScan;
    ~Data()
    {
        pcre2_match_data_free(matchData);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
    }
};

MatchScratch::MatchScratch(const Matcher &matcher) : m_data(std::make_unique<Data>())
{
    if (!matcher.m_compiled)
        return;
    m_data->matchData =
        pcre2_match_data_create_from_pattern(matcher.m_compiled->code.invalid, nullptr);
    if (matcher.m_literal)
        m_data->literalScan.emplace(*matcher.m_literal);
    m_data->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(m_data->context, MatchLimit);
    pcre2_set_depth_limit(m_data->context, DepthLimit);
    pcre2_set_heap_limit(m_data->context, HeapLimitKiB);
    if (matcher.m_compiled->jit) {
        m_data->jitStack = pcre2_jit_stack_create(std::size_t{32} * 1024, JitStackMax, nullptr);
        pcre2_jit_stack_assign(m_data->context, nullptr, m_data->jitStack);
    }
}

MatchScratch::~MatchScratch() = default;

void MatchScratch::Forget()
{
    m_data->lineText = nullptr;
    if (std::optional<LiteralScan> &scan = m_data->literalScan; scan.has_value())
        scan->Restart();
}

Result<Matcher> Matcher::Create(const QString &pattern, SearchOptions options)
{
    if (pattern.isEmpty())
        return Error{0, QStringLiteral("请输入要查找的内容。"), ErrorKind::Invalid};
    // Hits lie inside one line, as grep finds them.
    if (!options.regex && pattern.contains(QLatin1Char('\n')))
        return Error{0, QStringLiteral("查找的内容不能跨行。"), ErrorKind::Invalid};
    Matcher matcher;
    matcher.m_pattern = pattern.toUtf8();
    matcher.m_options = options;
    if (!options.regex && options.caseSensitive)
        return matcher; // found byte for byte: UTF-8 never matches inside a character

    // Each line is its own subject: no multiline mode is needed.
    std::uint32_t flags = PCRE2_UTF;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    if (options.regex)
        flags |= PCRE2_NEVER_BACKSLASH_C;
    else
        flags |= PCRE2_LITERAL;
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_shared<Compiled>();
    const auto compile = [&](const QByteArray &text, Compiled::Program *program) {
        const auto *bytes = reinterpret_cast<PCRE2_SPTR>(text.constData());
        const auto size = static_cast<PCRE2_SIZE>(text.size());
        program->valid = pcre2_compile(bytes, size, flags, &code, &offset, nullptr);
        if (program->valid)
            program->invalid = pcre2_compile(bytes, size, flags | PCRE2_MATCH_INVALID_UTF, &code,
                                             &offset, nullptr);
        return program->valid && program->invalid;
    };
    if (options.regex || pattern.size() <= FixedPartLength) {
        if (!compile(matcher.m_pattern, &compiled->code))
            return Error{0, CompileMessage(code, offset, matcher.m_pattern), ErrorKind::Invalid};
    } else {
        for (qsizetype at = 0; at < pattern.size();) {
            qsizetype length = std::min(FixedPartLength, pattern.size() - at);
            if (at + length < pattern.size() && pattern[at + length - 1].isHighSurrogate())
                --length; // never between the halves of a character
            Compiled::Program part;
            const bool made = compile(pattern.mid(at, length).toUtf8(), &part);
            if (!made) {
                Compiled::Free(part);
                return Error{0, QStringLiteral("查找的内容太长,无法查找。"), ErrorKind::Invalid};
            }
            if (compiled->code.valid)
                compiled->rest.push_back(part);
            else
                compiled->code = part;
            at += length;
        }
    }
    matcher.m_literal = RequiredLiteralOf(pattern, options.regex, !options.caseSensitive);
    // Machine code only where it finds what the interpreter finds.
    const JitHealth &jit = Jit();
    bool anyJit = false;
    const auto jitCompile = [&](const Compiled::Program &program) {
        // Hard partial matching for lines cut by the text's end.
        constexpr std::uint32_t modes = PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD;
        if (jit.valid && pcre2_jit_compile(program.valid, modes) == 0)
            anyJit = true;
        if (jit.invalid && pcre2_jit_compile(program.invalid, modes) == 0)
            anyJit = true;
    };
    jitCompile(compiled->code);
    for (const Compiled::Program &part : compiled->rest)
        jitCompile(part);
    compiled->jit = anyJit;
    matcher.m_compiled = std::move(compiled);
    return matcher;
}

FindOutcome Matcher::Find(const char *text, std::size_t size, std::size_t from, SubjectEdges edges,
                          MatchScratch &scratch, Match *match) const
{
    if (from > size)
        return FindOutcome::None;
    if (!m_compiled) {
        const char *hit = FindBytes(text + from, size - from, m_pattern.constData(),
                                    static_cast<std::size_t>(m_pattern.size()));
        if (!hit)
            return FindOutcome::None;
        match->start = static_cast<std::size_t>(hit - text);
        match->end = match->start + static_cast<std::size_t>(m_pattern.size());
        return FindOutcome::Found;
    }

    MatchScratch::Data &data = *scratch.m_data;
    for (std::size_t pos = from;;) {
        if (scratch.stopped())
            return FindOutcome::Stopped;
        std::size_t at = pos; // a place on the line to match
        if (m_literal && data.literalScan) {
            // Lines without the literal hold no hit.
            std::size_t literalSize = 0;
            const char *found = data.literalScan->Next(text, size, pos, &literalSize);
            if (!found)
                return FindOutcome::None;
            at = static_cast<std::size_t>(found - text);
            if (m_literal->exact) { // the literal is the text typed: it is the hit
                match->start = at;
                match->end = at + literalSize;
                return FindOutcome::Found;
            }
        }
        // The line of `at`, whole: it is matched alone, as grep matches it.
        if (data.lineText != text || data.lineTextSize != size || at < data.lineStart ||
            at > data.lineEnd) {
            const void *before = at > 0 ? ::memrchr(text, '\n', at) : nullptr;
            data.lineText = text;
            data.lineTextSize = size;
            data.lineStart =
                before ? static_cast<std::size_t>(static_cast<const char *>(before) - text) + 1 : 0;
            data.lineEnd = NextLineEnd(text, size, at);
            data.lineValid = IsValidUtf8(QByteArrayView(
                text + data.lineStart, static_cast<qsizetype>(data.lineEnd - data.lineStart)));
        }
        const std::size_t lineStart = data.lineStart;
        const std::size_t lineEnd = data.lineEnd;
        const SubjectEdges lineEdges{lineStart == 0 && edges.startsInLine,
                                     lineEnd == size && edges.endsInLine};
        const FindOutcome outcome =
            FindInLine(text + lineStart, lineEnd - lineStart, std::max(pos, lineStart) - lineStart,
                       lineEdges, data.lineValid, scratch, match);
        if (outcome == FindOutcome::Found || outcome == FindOutcome::Partial) {
            match->start += lineStart;
            match->end += lineStart;
        }
        if (outcome != FindOutcome::None || lineEnd >= size)
            return outcome;
        pos = lineEnd + 1;
    }
}

FindOutcome Matcher::FindInLine(const char *line, std::size_t size, std::size_t from,
                                SubjectEdges edges, bool valid, MatchScratch &scratch,
                                Match *match) const
{
    MatchScratch::Data &data = *scratch.m_data;
    const auto *subject = reinterpret_cast<PCRE2_SPTR>(line);
    // Valid UTF-8 (checked once for the line) by the fast program; bytes that
    // are not UTF-8 in PCRE2's mode for them.
    const auto run = [&](const Compiled::Program &program, std::size_t start,
                         std::uint32_t options) {
        return valid ? pcre2_match(program.valid, subject, size, start,
                                   options | PCRE2_NO_UTF_CHECK, data.matchData, data.context)
                     : pcre2_match(program.invalid, subject, size, start, options, data.matchData,
                                   data.context);
    };
    // A line cut by the text's end: \z, \Z, \b or a lookahead there, or a
    // repeat that reaches it, cannot be told without what follows, and a
    // hard partial match says so (`$` cannot match: the line goes on).
    const std::uint32_t options = (edges.startsInLine ? PCRE2_NOTBOL : 0u) |
                                  (edges.endsInLine ? PCRE2_NOTEOL | PCRE2_PARTIAL_HARD : 0u);
    const auto partial = [&](std::size_t start) {
        match->start = start;
        match->end = size;
        return FindOutcome::Partial;
    };
    int rc = run(m_compiled->code, from, options);
    while (rc >= 0 && !m_compiled->rest.empty()) {
        // The first part found: the others must follow it, one after another.
        const PCRE2_SIZE start = pcre2_get_ovector_pointer(data.matchData)[0];
        PCRE2_SIZE end = pcre2_get_ovector_pointer(data.matchData)[1];
        int part = 0;
        for (const Compiled::Program &program : m_compiled->rest) {
            part = run(program, end, PCRE2_ANCHORED | (options & PCRE2_PARTIAL_HARD));
            if (part == PCRE2_ERROR_PARTIAL)
                return partial(start);
            if (part < 0)
                break;
            end = pcre2_get_ovector_pointer(data.matchData)[1];
        }
        if (part >= 0) {
            match->start = start;
            match->end = end;
            return FindOutcome::Found;
        }
        std::size_t next = start + 1;
        while (next < size && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80)
            ++next;
        rc = run(m_compiled->code, next, options);
    }
    if (rc >= 0) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.matchData);
        match->start = ovector[0];
        match->end = std::max(ovector[0], ovector[1]); // \K can put the end before the start
        return FindOutcome::Found;
    }
    if (rc == PCRE2_ERROR_NOMATCH)
        return FindOutcome::None;
    if (rc == PCRE2_ERROR_PARTIAL)
        return partial(pcre2_get_ovector_pointer(data.matchData)[0]);
    return FindOutcome::TooComplex; // over a limit: the line is too costly for the expression
}

namespace {

// The places before `lastStart`, at most, that the wide loops did not look at.
const char *FindByEndsFrom(std::size_t i, const char *haystack, std::size_t lastStart,
                           const char *needle, std::size_t needleSize)
{
    for (; i <= lastStart; ++i)
        if (haystack[i] == needle[0] && std::memcmp(haystack + i, needle, needleSize) == 0)
            return haystack + i;
    return nullptr;
}

// Where both the first and the last byte of the needle stand, sixteen (or
// thirty-two) places at a time, the needle is compared whole.
const char *FindBytesSse2(const char *haystack, std::size_t size, const char *needle,
                          std::size_t needleSize)
{
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[needleSize - 1]);
    const std::size_t lastStart = size - needleSize; // the last place a match can start
    std::size_t i = 0;
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + needleSize - 1));
        auto bits = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (bits) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (SameMiddle(haystack + at, needle, needleSize))
                return haystack + at;
            bits &= bits - 1;
        }
    }
    return FindByEndsFrom(i, haystack, lastStart, needle, needleSize);
}

__attribute__((target("avx2"))) const char *
FindBytesAvx2(const char *haystack, std::size_t size, const char *needle, std::size_t needleSize)
{
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[needleSize - 1]);
    const std::size_t lastStart = size - needleSize;
    std::size_t i = 0;
    for (; i + 32 <= lastStart + 1; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(haystack + i));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(haystack + i + needleSize - 1));
        auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (bits) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (SameMiddle(haystack + at, needle, needleSize))
                return haystack + at;
            bits &= bits - 1;
        }
    }
    // What is left is shorter than one wide step.
    if (i > lastStart)
        return nullptr;
    const char *found = FindBytesSse2(haystack + i, size - i, needle, needleSize);
    return found;
}

} // namespace

const char *FindBytes(const char *haystack, std::size_t size, const char *needle,
                      std::size_t needleSize)
{
    if (needleSize == 0)
        return haystack;
    if (needleSize > size)
        return nullptr;
    if (needleSize == 1)
        return static_cast<const char *>(std::memchr(haystack, needle[0], size));
    return HasAvx2() ? FindBytesAvx2(haystack, size, needle, needleSize)
                     : FindBytesSse2(haystack, size, needle, needleSize);
}

} // namespace tolvane
