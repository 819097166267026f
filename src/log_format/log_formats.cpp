// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_format/log_formats.h"

#include <vector>

namespace tolvane {

const std::vector<LogFormat> &LogFormats()
{
    static const std::vector<LogFormat> Formats = {
        // 2026-12-14T22:40:05.123+08:00, a space for the T, log4j's 22:40:05,123
        {"iso8601", u"Y-M-DTh:m:sfz", TimePlace::LineStart, LevelPlace::AfterTime},
        // 2026/12/14 22:40:05
        {"slashed", u"Y/M/D h:m:sfz", TimePlace::LineStart, LevelPlace::AfterTime},
        // 2026年12月14日 22:40:05
        {"chinese", u"Y年n月e日_h:m:sf", TimePlace::LineStart, LevelPlace::AfterTime},
        // <13>Dec 14 22:40:05 host program: … (the host stands where a level would)
        {"syslog", u"b e h:m:s", TimePlace::LineStart, LevelPlace::Priority},
        // 127.0.0.1 - - [14/Dec/2026:22:40:05 +0800] "GET / HTTP/1.1" 200 …
        {"access", u"[D/b/Y:h:m:s Z]", TimePlace::Anywhere, LevelPlace::None},
        // {"ts": "2026-12-14T22:40:05Z", "level": "info", …} or an epoch number
        {"json", u"Y-M-DTh:m:sfz", TimePlace::JsonField, LevelPlace::JsonField},
        // 1765723205 INFO …, 1765723205123 …, level=info ts=1765723205.123 …
        {"epoch", u"E", TimePlace::LineStartOrKey, LevelPlace::AfterTime},
        // <165>1 2026-12-14T22:40:05.003Z host app - - … (RFC 5424)
        {"syslog5424", u"1 Y-M-DTh:m:sfz", TimePlace::LineStart, LevelPlace::Priority},
        // time=2026-12-14T22:40:05.123+08:00 level=INFO msg=… (logfmt, Go's slog)
        {"logfmt", u"Y-M-DTh:m:sfz", TimePlace::LineStartOrKey, LevelPlace::AfterTime},
    };
    return Formats;
}

} // namespace tolvane
