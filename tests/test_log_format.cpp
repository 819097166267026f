// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_format/log_formats.h"
#include "log_format/log_level.h"
#include "log_format/log_reader.h"
#include "test_support.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

using namespace tolvane;

namespace {

// Lines of every format as Python's datetime writes them, with the time each
// stands for: format, milliseconds since 1970, whether a zone was written,
// the year given to the reader, the line; tab-separated. Random times from
// 1971 to 2099 (the 10-digit epochs from 2001-09-09 on), leap days and turns
// of the year among them; zones from -12:00 to +14:00, +05:45 among them;
// fractions of 0 to 9 digits, after '.' or ','.
const char *const WriteLines = R"(set -e
python3 - <<'PY' > lines.tsv
import calendar, datetime as dt, json, random
random.seed(41)
UTC = dt.timezone.utc
LEVELS = ['INFO', 'ERROR', 'warn', 'DEBUG', '[ERROR]', 'WARNING:', '错误', 'trace', 'FATAL']
ZONES = sorted(set(list(range(-720, 841, 60)) + [345, 330, -570, 525, 840, -720]))
def moments(first, last):
    lo = calendar.timegm(first.timetuple())
    hi = calendar.timegm(last.timetuple())
    out = [dt.datetime(2000, 2, 29, 23, 59, 59), dt.datetime(2024, 2, 29, 0, 0, 0),
           dt.datetime(2096, 2, 29, 12, 30, 1), dt.datetime(2025, 12, 31, 23, 59, 59),
           dt.datetime(2026, 1, 1, 0, 0, 0), dt.datetime(2099, 12, 31, 23, 59, 59),
           dt.datetime(1971, 1, 1, 0, 0, 1), dt.datetime(1972, 7, 1), dt.datetime(1971, 3, 1),
           dt.datetime(1971, 6, 1), dt.datetime(1972, 1, 1, 12)]
    out = [t for t in out if first <= t <= last]
    while len(out) < 300:
        out.append(dt.datetime.fromtimestamp(random.randint(lo, hi), UTC).replace(tzinfo=None))
    return out
def fraction():
    digits = random.randint(0, 9)
    text = ''.join(random.choice('0123456789') for _ in range(digits))
    return text, int((text + '000')[:3])
def zone():
    return dt.timezone(dt.timedelta(minutes=random.choice(ZONES)))
def ms_of(wall, frac_ms, tz):
    aware = wall.replace(tzinfo=tz or UTC)
    return calendar.timegm(aware.astimezone(UTC).timetuple()) * 1000 + frac_ms
def out(fmt, ms, zoned, year, line):
    print('%s\t%d\t%d\t%d\t%s' % (fmt, ms, int(zoned), year, line))
def iso_text(wall, tz, frac, sep='T', comma=False):
    text = wall.strftime('%Y-%m-%d' + sep + '%H:%M:%S')
    if frac:
        text += (',' if comma else '.') + frac
    if tz is not None:
        z = wall.replace(tzinfo=tz).strftime('%z')
        style = random.randint(0, 2)
        text += 'Z' if z == '+0000' and style == 0 else (z[:3] + ':' + z[3:] if style == 1 else z)
    return text
lo, hi = dt.datetime(1971, 1, 1), dt.datetime(2099, 12, 31, 23, 59, 59)
for wall in moments(lo, hi):
    frac, fms = fraction()
    tz = zone() if random.random() < 0.7 else None
    line = iso_text(wall, tz, frac, random.choice('T '), random.random() < 0.3)
    if random.random() < 0.2:
        line = '[' + line + ']'
    out('iso8601', ms_of(wall, fms, tz), tz is not None, 0, line + ' ' + random.choice(LEVELS) + ' 用户登录')
for wall in moments(lo, hi):
    frac, fms = fraction()
    line = wall.strftime('%Y/%m/%d %H:%M:%S') + ('.' + frac if frac else '')
    out('slashed', ms_of(wall, fms, None), False, 0, line + ' INFO started')
for wall in moments(lo, hi):
    frac, fms = fraction()
    date = '%d年%d月%d日' % (wall.year, wall.month, wall.day) if random.random() < 0.5 else wall.strftime('%Y年%m月%d日')
    line = date + random.choice(['', ' ']) + wall.strftime('%H:%M:%S') + ('.' + frac if frac else '')
    out('chinese', ms_of(wall, fms, None), False, 0, line + ' 信息 服务已启动')
for wall in moments(lo, hi):
    prio = '<%d>' % random.randint(0, 191) if random.random() < 0.5 else ''
    line = prio + '%s %2d %s' % (wall.strftime('%b'), wall.day, wall.strftime('%H:%M:%S'))
    out('syslog', ms_of(wall, 0, None), False, wall.year, line + ' host sshd[42]: Accepted publickey')
for wall in moments(lo, hi):
    tz = zone()
    stamp = wall.replace(tzinfo=tz).strftime('%d/%b/%Y:%H:%M:%S %z')
    line = '10.0.0.%d - frank [%s] "GET /a[1] HTTP/1.1" 200 2326' % (random.randint(1, 254), stamp)
    out('access', ms_of(wall, 0, tz), True, 0, line)
for i, wall in enumerate(moments(lo, hi)):
    key = random.choice(['ts', 'time', 'timestamp', '@timestamp'])
    kind = i % 4 if i < 12 else random.randint(0, 3)  # each kind for the early years too
    frac, fms = fraction()
    seconds = ms_of(wall, 0, UTC) // 1000
    if kind == 0:
        tz = zone() if random.random() < 0.7 else None
        value, ms, zoned = iso_text(wall, tz, frac), ms_of(wall, fms, tz), tz is not None
    elif kind == 1:
        value, ms, zoned = seconds, seconds * 1000, True
    elif kind == 2:
        value, ms, zoned = seconds * 1000 + fms, seconds * 1000 + fms, True
    else:
        value, ms, zoned = float('%d.%03d' % (seconds, fms)), seconds * 1000 + fms, True
    fields = [('msg', 'time="x" ts=1'), ('level', random.choice(['info', 'ERROR', 'warn'])), (key, value), ('n', [1, {'ts': 5}])]
    random.shuffle(fields)
    out('json', ms, zoned, 0, json.dumps(dict(fields), ensure_ascii=random.random() < 0.5))
for wall in moments(dt.datetime(2001, 9, 9, 2), hi):
    frac, fms = fraction()
    seconds = ms_of(wall, 0, UTC) // 1000
    kind = random.randint(0, 2)
    if kind == 0:
        stamp, ms = str(seconds) + ('.' + frac if frac else ''), seconds * 1000 + fms
    else:
        stamp, ms = str(seconds * 1000 + fms), seconds * 1000 + fms
    line = random.choice(['%s INFO done', 'level=info ts=%s msg=done', 'time=%s level=error'])
    out('epoch', ms, True, 0, line % stamp)
for wall in moments(lo, hi):
    frac, fms = fraction()
    tz = zone() if random.random() < 0.8 else None
    line = '<%d>1 %s host app 42 - - ok' % (random.randint(0, 191), iso_text(wall, tz, frac))
    out('syslog5424', ms_of(wall, fms, tz), tz is not None, 0, line)
for wall in moments(lo, hi):
    frac, fms = fraction()
    tz = zone() if random.random() < 0.8 else None
    line = random.choice(['time=%s level=INFO msg=ok', 'level=warn ts=%s msg="a b"'])
    out('logfmt', ms_of(wall, fms, tz), tz is not None, 0, line % iso_text(wall, tz, frac))
PY
)";

// Looks the format up by its name in LogFormats(), comparing names in order. If no format matches,
// it records a non-fatal test failure and still returns a reference to the first format, so the
// calling test keeps running. That fallback needs LogFormats() to be non-empty.
const LogFormat &FormatNamed(std::string_view name)
{
    for (const LogFormat &format : LogFormats()) {
        if (format.name == name)
            return format;
    }
    // ADD_FAILURE marks the test failed without leaving it. That is why a reference must still be
    // returned after it.
    ADD_FAILURE() << "no format " << name;
    return LogFormats().front();
}

// Builds a new reader for each call, so no state from earlier lines carries into this one. The
// syslog test shows that a reader keeps a running year between reads. The year is given to the
// reader as its starting year, and the Python rows pass 0 for every format but syslog.
std::optional<LogTime> TimeOf(std::string_view format, const QString &line, int year = 2026)
{
    LogLineReader reader(FormatNamed(format), year);
    return reader.Read(line).time;
}

// Reads with a fixed starting year of 2026, because only the level is checked. As in TimeOf, a
// fresh reader keeps each case independent of the ones before it.
LogLevel LevelOf(std::string_view format, const QString &line)
{
    LogLineReader reader(FormatNamed(format), 2026);
    return reader.Read(line).level;
}

// The fixture supplies dir(), a scratch directory. RunShell runs the script there, so lines.tsv is
// written into it.
class LogFormatTest : public TempTest {};

} // namespace

// Each format's lines, written by Python's datetime, read back to the same
// milliseconds and the same word on the zone; each also picked as its file's
// format.
TEST_F(LogFormatTest, ReadsTheTimesPythonWrites)
{
    // The script sends Python's output to lines.tsv, and the appended cat prints that file, so the
    // command's output is just the rows. set -e stops the shell at the first failing command.
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList rows =
        QString::fromUtf8(
            RunShell(dir(), QString::fromUtf8(WriteLines) + QStringLiteral("cat lines.tsv\n")))
            .split(u'\n', Qt::SkipEmptyParts);
    // There are nine loops in the script, and moments() pads each one to exactly 300 times, so 9 ×
    // 300 = 2700 rows are expected. The epoch loop starts later than the others but still gets its
    // 300.
    ASSERT_EQ(rows.size(), 9 * 300);
    // These collect the lines of the current format's group. lastFormat starts empty and the list
    // starts empty, so the first row does not trigger a detection.
    QStringList linesOfFormat;
    QString lastFormat;
    for (const QString &row : rows) {
        // Each row has five tab-separated fields: format, milliseconds, zoned flag (1 or 0), year,
        // and line.
        const QStringList fields = row.split(u'\t');
        ASSERT_EQ(fields.size(), 5) << row.toStdString();
        const std::string format = fields[0].toStdString();
        // The year is nonzero only on syslog rows, whose lines write no year. For those rows it is
        // the year Python used for the wall time.
        const int year = fields[3].toInt();
        const std::optional<LogTime> time = TimeOf(format, fields[4], year);
        // The assert ends the test at the first line that gives no time, so one bad line does not
        // flood the output with follow-on failures.
        ASSERT_TRUE(time.has_value()) << format << ": " << fields[4].toStdString();
        EXPECT_EQ(time->ms, fields[1].toLongLong()) << format << ": " << fields[4].toStdString();
        // The zoned column is the text "1" or "0". It must match whether the reader saw a zone in
        // the line.
        EXPECT_EQ(time->zoned, fields[2] == u'1') << format << ": " << fields[4].toStdString();
        // The script writes rows grouped by format, in loop order. A change of name therefore
        // closes the previous group, and all of its 300 lines go to detection together. Detection
        // uses 2026 even for syslog groups, because only the chosen format's name is compared, not
        // the times.
        if (fields[0] != lastFormat && !linesOfFormat.isEmpty()) {
            const LogFormat *detected = DetectLogFormat(linesOfFormat, 2026);
            ASSERT_NE(detected, nullptr);
            EXPECT_EQ(detected->name, lastFormat.toStdString());
            linesOfFormat.clear();
        }
        lastFormat = fields[0];
        linesOfFormat.append(fields[4]);
    }
    // The last group has no row after it to trigger the check inside the loop, so it is detected
    // here.
    const LogFormat *detected = DetectLogFormat(linesOfFormat, 2026);
    ASSERT_NE(detected, nullptr);
    EXPECT_EQ(detected->name, lastFormat.toStdString());
}

// A level is read where the format writes it, never from the message.
TEST(LogLevels, AreReadWhereTheFormatPutsThem)
{
    // Each case gives a format, a line, and the level the reader must take from where that format
    // writes it. LogLevel::None means the line gives no level at all.
    const struct {
        const char *format;
        const char *line;
        LogLevel level;
    } cases[] = {
        {"iso8601", "2026-12-14 22:40:05 ERROR disk full", LogLevel::Error},
        {"iso8601", "2026-12-14 22:40:05 error disk full", LogLevel::Error},
        {"iso8601", "2026-12-14 22:40:05,123 [ERROR] disk full", LogLevel::Error},
        {"iso8601", "2026-12-14T22:40:05Z WARNING: low", LogLevel::Warning},
        {"iso8601", "[2026-12-14 22:40:05] [warn] low", LogLevel::Warning},
        {"iso8601", "2026-12-14 22:40:05 | CRITICAL | core", LogLevel::Fatal},
        {"iso8601", "2026-12-14 22:40:05 - SEVERE - x", LogLevel::Fatal},
        {"iso8601", "2026-12-14 22:40:05 Err x", LogLevel::Error},
        {"iso8601", "2026-12-14 22:40:05 notice x", LogLevel::Notice},
        {"iso8601", "2026-12-14 22:40:05\tDebug x", LogLevel::Debug},
        {"iso8601", "2026-12-14 22:40:05 ERROR after a byte order mark", LogLevel::Error},
        {"iso8601", "2026-12-14 22:40:05 TRACE x", LogLevel::Trace},
        {"iso8601", "2026-12-14 22:40:05 fatal: x", LogLevel::Fatal},
        {"chinese", "2026年12月14日 22:40:05 错误 磁盘已满", LogLevel::Error},
        {"chinese", "2026年12月14日 22:40:05 [警告] 磁盘将满", LogLevel::Warning},
        {"chinese", "2026年12月14日 22:40:05 严重：崩溃", LogLevel::Fatal},
        {"chinese", "2026年12月14日 22:40:05 调试 x", LogLevel::Debug},
        {"chinese", "2026年12月14日 22:40:05 信息 x", LogLevel::Info},
        // Not levels: a word of the message, a longer word, a thread before it.
        {"iso8601", "2026-12-14 22:40:05 user ERRORS in the form", LogLevel::None},
        {"iso8601", "2026-12-14 22:40:05 ERRORS 3", LogLevel::None},
        {"iso8601", "2026-12-14 22:40:05 request failed ERROR", LogLevel::None},
        {"iso8601", "2026-12-14 22:40:05 [main] ERROR x", LogLevel::None},
        {"iso8601", "2026-12-14 22:40:05 INFOS x", LogLevel::None},
        {"iso8601", "2026-12-14 22:40:05", LogLevel::None},
        {"chinese", "2026年12月14日 22:40:05 登录 错误", LogLevel::None},
        // Syslog: the priority's severity, never the host or the message.
        {"syslog", "<11>Dec 14 22:40:05 host app: x", LogLevel::Error},
        {"syslog", "<0>Dec 14 22:40:05 host app: x", LogLevel::Fatal},
        {"syslog", "<165>Dec 14 22:40:05 host app: x", LogLevel::Notice},
        {"syslog", "<191>Dec 14 22:40:05 host app: x", LogLevel::Debug},
        {"syslog", "Dec 14 22:40:05 host app: ERROR x", LogLevel::None},
        {"syslog", "Dec 14 22:40:05 ERROR app: x", LogLevel::None},
        // JSON: its field, whatever the message says.
        {"json", R"({"ts": 1765723205, "level": "error", "msg": "x"})", LogLevel::Error},
        {"json", R"({"severity":"WARNING","time":"2026-12-14T22:40:05Z"})", LogLevel::Warning},
        {"json", R"({"lvl":"dbug","time":"2026-12-14T22:40:05Z"})", LogLevel::None},
        {"json", R"({"level":50,"time":1765723205123})", LogLevel::Error},
        {"json", R"({"msg":"level: ERROR","time":1765723205,"note":{"level":"error"}})",
         LogLevel::None},
        {"json", R"({"msg":"\"level\":\"error\"","time":1765723205})", LogLevel::None},
        // Epoch: the first token, logfmt's level= too.
        {"epoch", "1765723205 WARN x", LogLevel::Warning},
        {"epoch", "ts=1765723205 level=error msg=x", LogLevel::Error},
        {"epoch", "ts=1765723205 msg=error", LogLevel::None},
        {"logfmt", "time=2026-12-14T22:40:05.123+08:00 level=ERROR msg=x", LogLevel::Error},
        {"logfmt", "level=ERROR ts=2026-12-14T22:40:05Z msg=x", LogLevel::None},
        {"syslog5424", "<12>1 2026-12-14T22:40:05Z host app - - ERROR", LogLevel::Warning},
        // The access log writes no level.
        {"access", R"(1.2.3.4 - - [14/Dec/2026:22:40:05 +0800] "GET /ERROR HTTP/1.1" 500 1)",
         LogLevel::None},
    };
    // Each case gets a fresh reader through LevelOf, and the line is printed when a case fails.
    for (const auto &c : cases)
        EXPECT_EQ(LevelOf(c.format, QString::fromUtf8(c.line)), c.level) << c.line;
    // A byte order mark the decoder left before the first line's time.
    EXPECT_EQ(LevelOf("iso8601", QChar(0xFEFF) + QStringLiteral("2026-12-14 22:40:05 ERROR x")),
              LogLevel::Error);
}

// Dates that do not exist, half times and text that is no time: no time, and
// nothing read beyond the line.
TEST(LogTimes, AreNoneWhereTheLineWritesNoRealTime)
{
    // Every line here must give no time. Covered cases include impossible days, out-of-range
    // hours, minutes or seconds, truncated times, text before the time, broken JSON, and epoch
    // numbers with too many or too few digits.
    const struct {
        const char *format;
        const char *line;
    } cases[] = {
        {"iso8601", "2026-02-30 10:00:00 INFO x"},
        {"iso8601", "2025-02-29 10:00:00 INFO x"},
        {"iso8601", "2026-13-01 10:00:00 INFO x"},
        {"iso8601", "2026-00-10 10:00:00 INFO x"},
        {"iso8601", "2026-12-14 25:00:00 INFO x"},
        {"iso8601", "2026-12-14 23:60:00 INFO x"},
        {"iso8601", "2026-12-14 23:59:60 INFO x"},
        {"iso8601", "2026-12-14"},
        {"iso8601", "2026-12-14 22:40"},
        {"iso8601", "2026-12-14 22:40:0"},
        {"iso8601", " 2026-12-14 22:40:05"},
        {"iso8601", "at 2026-12-14 22:40:05"},
        {"iso8601", ""},
        {"slashed", "2026/02/30 10:00:00"},
        {"chinese", "2026年2月30日 10:00:00"},
        {"syslog", "Feb 30 10:00:00 host x"},
        {"syslog", "Dex 14 10:00:00 host x"},
        {"access", "[30/Feb/2026:10:00:00 +0000]"},
        {"access", "[14/Dec/2026:10:00:00]"},
        {"json", R"({"ts": "2026-02-30T10:00:00Z"})"},
        {"json", R"({"ts": "2026-12-14T10:00:00Z tail"})"},
        {"json", R"({"ts": true})"},
        {"json", R"({"ts": "2026-12-14T10:00:00Z")"},
        {"json", R"(["ts", 1765723205])"},
        {"json", "{"},
        {"epoch", "17657232051 x"},
        {"epoch", "17657232051234 x"},
        {"epoch", "176572320 x"},
        {"epoch", "xts=1765723205"},
    };
    // These use TimeOf's default starting year of 2026.
    for (const auto &c : cases)
        EXPECT_FALSE(TimeOf(c.format, QString::fromUtf8(c.line)).has_value())
            << c.format << ": " << c.line;

    // A megabyte with no time, and binary bytes, in every format.
    const QString huge(1024 * 1024, u'[');
    // This builds 4096 UTF-16 units from i*7919 mod 65536. For example, i = 9 gives 71271 − 65536
    // = 5735. Because the multiplier is odd, all 4096 values differ. They spread across the whole
    // 16-bit range, including control characters and lone surrogate halves.
    QString binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(QChar(static_cast<char16_t>((i * 7919) % 0x10000)));
    // One reader per format reads the megabyte, the binary text and an empty string in turn. Each
    // of the three reads must give no time.
    for (const LogFormat &format : LogFormats()) {
        LogLineReader reader(format, 2026);
        // The text is a million '[' characters. Bracketed iso8601 lines and access-log stamps both
        // start with '[', so this checks that a reader scanning from a bracket still finds no time
        // and reads nothing past the line's end.
        EXPECT_FALSE(reader.Read(huge).time.has_value()) << format.name;
        EXPECT_FALSE(reader.Read(binary).time.has_value()) << format.name;
        EXPECT_FALSE(reader.Read(QString()).time.has_value()) << format.name;
    }
}

// Syslog lines read in order take the year given for the first and count
// each turn of the year; a line a month back is out of order, not a year on.
TEST(LogTimes, SyslogCountsTheTurnsOfTheYear)
{
    // A single reader reads every line, because the year it counts is state carried from one Read
    // to the next. Reordering the entries changes the expected times.
    LogLineReader reader(FormatNamed("syslog"), 2026);
    const struct {
        const char *line;
        // The value -1 marks a line that must give no time; every real expectation is positive.
        std::int64_t ms; // by Python's calendar.timegm; -1: no time
    } lines[] = {
        {"Nov 30 23:00:00 h a", 1796079600000},
        {"Dec 31 23:59:59 h a", 1798761599000},
        {"Nov 30 23:00:01 h a", 1796079601000},
        {"Jan  1 00:00:00 h a", 1798761600000},
        {"Feb 29 00:00:00 h a", -1}, // 2027 has none
        {"Dec  1 00:00:00 h a", 1827619200000},
        {"Jan  1 00:00:00 h a", 1830297600000},
        {"Feb 29 12:00:00 h a", 1835438400000},
    };
    // The first line takes the given year and reads as 1796079600000. The third line is a month
    // back and reads as 1796079601000, exactly 1000 more than the first, so it stays in the same
    // year. The following Jan 1 reads as 1798761600000, one second after the 1798761599000 of Dec
    // 31 23:59:59, so the year has turned. The next Feb 29 falls in a year without one and gives
    // no time. Dec 1 and the next Jan 1 then advance one more year, and that year has a Feb 29.
    for (const auto &l : lines) {
        const std::optional<LogTime> time = reader.Read(QString::fromUtf8(l.line)).time;
        if (l.ms < 0) {
            EXPECT_FALSE(time.has_value()) << l.line;
        } else {
            ASSERT_TRUE(time.has_value()) << l.line;
            EXPECT_EQ(time->ms, l.ms) << l.line;
            // A syslog timestamp writes no zone, so every time read here must be unzoned.
            EXPECT_FALSE(time->zoned);
        }
    }
}

// The format is the one that reads the most of the first lines, stack
// traces and continuation lines between; prose has none.
TEST(LogFormats, AreDetectedFromTheFirstLines)
{
    // The exception line holds a date but no time of day. The "at" lines hold none at all. Between
    // them they must not outweigh the timed lines around them.
    const QString trace = QStringLiteral("java.lang.IllegalStateException: 2026-12-14 boom\n"
                                         "\tat com.example.Main.run(Main.java:42)\n"
                                         "\tat com.example.Main.main(Main.java:7)\n");
    // Each case gives the expected format name for a block of text. A null name means the text
    // must match no format.
    const struct {
        const char *expected; // null: none
        QString text;
    } cases[] = {
        {"iso8601", QStringLiteral("2026-12-14 22:40:05,123 ERROR failed\n") + trace +
                        QStringLiteral("2026-12-14 22:40:06,001 INFO again\n") + trace},
        {"slashed",
         QStringLiteral("2026/12/14 22:40:05 INFO a\n  more\n2026/12/14 22:40:06 INFO b\n")},
        {"chinese", QStringLiteral("2026年12月14日 22:40:05 信息 "
                                   "启动\n详细信息：无\n2026年12月14日 22:40:06 错误 失败\n")},
        {"syslog",
         QStringLiteral("Dec 14 22:40:05 host a: x\nDec 14 22:40:06 host b: 1765723205 y\n")},
        {"access",
         QStringLiteral("1.2.3.4 - - [14/Dec/2026:22:40:05 +0800] \"GET / HTTP/1.1\" 200 1\n"
                        "1.2.3.4 - - [14/Dec/2026:22:40:06 +0800] \"GET /x HTTP/1.1\" 404 1\n")},
        {"json", QStringLiteral(
                     "{\"time\":\"2026-12-14T22:40:05Z\",\"level\":\"info\"}\n"
                     "{\"time\":1765723206,\"level\":\"error\",\"msg\":\"2026-12-14 22:40:05\"}\n"
                     "{\"time\":1765723207}\n")},
        {"epoch", QStringLiteral("1765723205 INFO a\n1765723205123 INFO b\nplain\n")},
        {"syslog5424",
         QStringLiteral(
             "<13>1 2026-12-14T22:40:05Z h a - - x\n<13>1 2026-12-14T22:40:06Z h a - - y\n")},
        {"logfmt",
         QStringLiteral(
             "time=2026-12-14T22:40:05Z level=INFO msg=a\ntime=2026-12-14T22:40:06Z level=INFO\n")},
        {nullptr, QStringLiteral("It was the 14th of December, 2026.\nNothing happened at 22:40.\n"
                                 "In 2026-12 the year ended.\n\n")},
        {nullptr, QString()},
    };
    for (const auto &c : cases) {
        // Splitting on '\n' leaves an empty final element after the trailing newline, so detection
        // also sees empty lines. The empty QString case yields a list holding one empty string.
        const LogFormat *format = DetectLogFormat(c.text.split(u'\n'), 2026);
        if (c.expected == nullptr) {
            EXPECT_EQ(format, nullptr) << c.text.toStdString();
        } else {
            ASSERT_NE(format, nullptr) << c.text.toStdString();
            EXPECT_EQ(format->name, c.expected) << c.text.toStdString();
        }
    }
    // Only the first lines are looked at.
    QStringList lines(300, QStringLiteral("prose"));
    lines.append(QStringList(100, QStringLiteral("2026-12-14 22:40:05 INFO x")));
    EXPECT_EQ(DetectLogFormat(lines, 2026), nullptr);
    EXPECT_NE(DetectLogFormat(lines, 2026, 400), nullptr);
}

// A line without a time of its own carries the one before's; before the
// first time there is none.
TEST(LogLines, WithoutATimeCarryTheOneBefore)
{
    // The list covers a line before any time, a trace continuation, an empty line, a time with a
    // +01:00 zone, and a line whose day does not exist.
    const QStringList lines = {
        QStringLiteral("preamble"),
        QStringLiteral("1970-01-01 00:00:01 ERROR failed"),
        QStringLiteral("\tat Main.run"),
        QStringLiteral(""),
        QStringLiteral("1970-01-01 00:00:02+01:00 INFO ok"),
        QStringLiteral("1970-02-30 00:00:03 INFO not a day"),
    };
    // ReadLogLines returns one CarriedLine per input line, in order. Lines without a time of their
    // own are kept and carry the most recent real time, not dropped.
    const std::vector<CarriedLine> read = ReadLogLines(FormatNamed("iso8601"), lines, 2026);
    ASSERT_EQ(read.size(), 6U);
    // The preamble comes before the first real time, so it has nothing to carry: no time, and own
    // is false.
    EXPECT_FALSE(read[0].time.has_value());
    EXPECT_FALSE(read[0].own);
    // 00:00:01 with no zone is 1 second after the epoch, so 1000 ms, unzoned.
    const LogTime first{1000, false};
    // 00:00:02 at +01:00 is an hour earlier in UTC: 2000 − 3,600,000 = −3,598,000 ms. Times before
    // the epoch come out negative.
    const LogTime second{2000 - 3600 * 1000, true};
    // The trace line and the empty line take index 1's time and also its Error level. own is true
    // only for index 1, the line that wrote the time.
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(read[i].time, first) << i;
        EXPECT_EQ(read[i].level, LogLevel::Error) << i;
        EXPECT_EQ(read[i].own, i == 1) << i;
    }
    // Index 5 writes a day that does not exist, so it counts as a line without its own time. own
    // is false, and it holds index 4's time and Info level.
    for (int i : {4, 5}) {
        EXPECT_EQ(read[i].time, second) << i;
        EXPECT_EQ(read[i].level, LogLevel::Info) << i;
        EXPECT_EQ(read[i].own, i == 4) << i;
    }
}
