// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_support.h"

#include <QString>

#include <vector>

// Texts as users meet them, in the scripts they are written in, and the
// same written in an encoding by iconv.
namespace encoded_texts {

// Texts as users meet them, a few lines each; the long ones are these
// repeated past 100 KB in the encoding.
inline const QString ChineseText =
    QStringLiteral("第一章 开始\n"
                   "大文件阅读器能打开几个吉字节的日志、导出的数据和电子书，一块一块地显示。\n"
                   "用户最常用的是查找：输入要找的文字，按回车，就跳到下一处。\n"
                   "这一行没有标点符号但是很长很长很长很长很长很长很长很长很长很长很长很长很长\n"
                   "《红楼梦》是中国古典小说的巅峰之作，共一百二十回。\n");
inline const QString JapaneseText =
    QStringLiteral("第一章　はじまり\n"
                   "これは日本語のテキストです。ログファイルを読み込んで、一行ずつ表示します。\n"
                   "カタカナとひらがな、そして漢字が混ざっています。東京都新宿区の天気は晴れ。\n"
                   "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\n");
inline const QString EnglishText =
    QStringLiteral("2026-12-14 09:00:01 INFO  server started on port 8080\r\n"
                   "2026-12-14 09:00:02 WARN  cache is cold, warming up (12345 entries)\r\n"
                   "2026-12-14 09:00:05 ERROR request /api/v1/users failed: timeout after 30s\r\n"
                   "The quick brown fox jumps over the lazy dog.\r\n");
inline const QString MixedText =
    QStringLiteral("2026-12-14 09:00:01 INFO 用户 zhang.san 登录成功，耗时 12 ms\n"
                   "2026-12-14 09:00:02 WARN 磁盘空间不足：/var/log 剩余 5%\n"
                   "2026-12-14 09:00:03 INFO ユーザー tanaka がログインしました\n"
                   "2026-12-14 09:00:04 ERROR 订单 #10086 支付失败 (code=E42)\n");
inline const QString TraditionalText =
    QStringLiteral("第一章 開始\n"
                   "大檔案閱讀器能打開幾個吉位元組的日誌、匯出的資料和電子書，一塊一塊地顯示。\n"
                   "使用者最常用的是尋找：輸入要找的文字，按確定，就跳到下一處。\n"
                   "《紅樓夢》是中國古典小說的巔峰之作，共一百二十回。\n");

// `text` in `encoding`, by iconv, the reference: never our own encoder.
inline QByteArray ByIconv(const QString &folder, const QString &text, const char *encoding)
{
    WriteFile(folder + QStringLiteral("text.utf8"), text.toUtf8());
    return RunShell(
        folder,
        QStringLiteral("iconv -f UTF-8 -t %1 text.utf8").arg(QString::fromLatin1(encoding)));
}

// `text` over and over, at least 100 KB in any encoding (a byte a character at least).
inline QString Long(const QString &text)
{
    return text.repeated(static_cast<int>(100 * 1024 / text.size()) + 1);
}

// Each text and the encodings it can be written in (iconv's names, and the
// detector's answer for each).
struct TextCase {
    const char *name;
    QString text;
    std::vector<const char *> encodings;
};
inline const std::vector<TextCase> TextCases = {
    {"Chinese", ChineseText, {"UTF-16LE", "UTF-16BE", "UTF-8", "GB18030"}},
    {"Japanese", JapaneseText, {"UTF-16LE", "UTF-16BE", "UTF-8", "SHIFT_JIS"}},
    {"English", EnglishText, {"UTF-16LE", "UTF-16BE", "UTF-8"}},
    {"mixed", MixedText, {"UTF-16LE", "UTF-16BE", "UTF-8", "GB18030"}},
    {"traditional Chinese", TraditionalText, {"UTF-16LE", "UTF-16BE", "UTF-8", "BIG5"}},
};

} // namespace encoded_texts
