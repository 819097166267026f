// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoded_texts.h"
#include "test_support.h"
#include "text/text_encoding.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace tolvane;

using namespace encoded_texts;

namespace {

class EncodingDetectionTest : public TempTest {};

// Writes the corpus into the folder named by its argument, one file each,
// named by number and the encoding it is in.
const char CorpusScript[] = R"py(
import os, random, sys
out = sys.argv[1]
rng = random.Random(40)
zh_words = "用户 登录 成功 失败 订单 支付 服务器 启动 连接 超时 数据库 查询 文件 读取 写入 缓存 清理 任务 完成 错误 警告 请求 响应 网络 磁盘 空间 不足 配置 加载 更新 版本 检查 权限 拒绝 会话 过期 重试 队列 消息 发送 接收 日志 记录 系统 内存 线程 进程 退出 正常 异常 处理 中国 北京 上海 广州 深圳 银行 账户 余额 转账 审核 通过 驳回 商品 库存 价格 优惠 物流 配送 签收 退款 评价".split()
ja_words = "ユーザー ログイン 成功 失敗 注文 支払い サーバー 起動 接続 タイムアウト データベース 検索 ファイル 読み込み 書き込み キャッシュ 処理 完了 エラー 警告 リクエスト 応答 ネットワーク ディスク 容量 不足 設定 更新 東京 大阪 天気 晴れ 雨 吾輩 猫 名前 見当 はじまり これは テキスト です ます ひらがな カタカナ 漢字 日本語 会社 社員 部長 課長 会議 予定 確認 お願い します".split()
levels = ["INFO", "WARN", "ERROR", "DEBUG"]
def rand_hanzi():
    return chr(rng.randint(0x4E00, 0x9FA5))
def zh_line():
    k = rng.random()
    if k < 0.3:  # Chinese only
        return "".join(rng.choice(zh_words) for _ in range(rng.randint(1, 8)))
    if k < 0.4:  # any CJK character GB18030 has
        return "".join(rand_hanzi() for _ in range(rng.randint(1, 12)))
    ts = "2024-%02d-%02d %02d:%02d:%02d" % (rng.randint(1,12), rng.randint(1,28), rng.randint(0,23), rng.randint(0,59), rng.randint(0,59))
    words = "".join(rng.choice(zh_words) for _ in range(rng.randint(1, 5)))
    extra = rng.choice(["", " id=%d" % rng.randint(1, 99999), "，耗时 %d ms" % rng.randint(1, 999), "：/var/log"])
    return "%s %s %s%s" % (ts, rng.choice(levels), words, extra)
def ja_line():
    k = rng.random()
    if k < 0.4:
        return "".join(rng.choice(ja_words) for _ in range(rng.randint(1, 8)))
    ts = "2024/%02d/%02d %02d:%02d" % (rng.randint(1,12), rng.randint(1,28), rng.randint(0,23), rng.randint(0,59))
    words = "、".join(rng.choice(ja_words) for _ in range(rng.randint(1, 5)))
    return "%s [%s] %s。" % (ts, rng.choice(levels), words)
def en_line():
    ts = "2024-%02d-%02d %02d:%02d:%02d" % (rng.randint(1,12), rng.randint(1,28), rng.randint(0,23), rng.randint(0,59), rng.randint(0,59))
    return "%s %s request /api/v%d/items/%d took %d ms" % (ts, rng.choice(levels), rng.randint(1,3), rng.randint(1,9999), rng.randint(1,999))
def mixed_line():
    return rng.choice([zh_line, ja_line, en_line])()
def sizes():
    # tiny first: a line or two, then up to some thousands of lines
    r = rng.random()
    if r < 0.3: return rng.randint(1, 2)
    if r < 0.7: return rng.randint(3, 40)
    return rng.randint(41, 3000)
n = 0
def write(kind, text, codec):
    # named by number, encoding and how many characters beyond ASCII it has
    global n
    wide = sum(1 for c in text if ord(c) > 0x7F)
    with open(os.path.join(out, "%03d.%s.%d" % (n, kind, wide)), "wb") as f:
        f.write(text.encode(codec))
    n += 1
for i in range(150):
    lines = [zh_line() for _ in range(sizes())]
    end = "\0\r\n" if i % 10 == 9 else "\0\n"
    write("GB18030", "".join(l + end for l in lines), "gb18030")
for i in range(150):
    lines = [ja_line() for _ in range(sizes())]
    end = "\0\r\n" if i % 10 == 9 else "\0\n"
    write("SHIFT_JIS", "".join(l + end for l in lines), "shift_jis")
for i in range(150):
    make = [zh_line, ja_line, en_line, mixed_line][i % 4]
    lines = [make() for _ in range(sizes())]
    end = "\r\n" if i % 10 == 9 else "\n"
    write("UTF-16LE" if i % 2 else "UTF-16BE", "".join(l + end for l in lines), "utf-16-le" if i % 2 else "utf-16-be")
# a line of a few characters alone
write("GB18030", "用户登录\0\n", "gb18030")
write("SHIFT_JIS", "ログイン\0\n", "shift_jis")
)py";

} // namespace

// Each text in each encoding it can be written in, short and long, whole and
// cut at an odd byte (in the middle of a unit or a character): UTF-16 without
// a byte-order mark is told by its units whatever the script; a byte
// encoding's file keeps its encoding, and never reads as UTF-16.
TEST_F(EncodingDetectionTest, Utf16WithoutAMarkIsToldInEveryScriptAndByteEncodingsKeepTheirs)
{
    for (const TextCase &c : TextCases) {
        for (const bool longText : {false, true}) {
            const QString text = longText ? Long(c.text) : c.text;
            for (const char *encoding : c.encodings) {
                const QByteArray bytes = ByIconv(dir(), text, encoding);
                SCOPED_TRACE(std::string(c.name) + (longText ? ", long, " : ", short, ") +
                             encoding + ", " + std::to_string(bytes.size()) + " bytes");
                ASSERT_GT(bytes.size(), longText ? 100 * 1024 : 100);
                EXPECT_EQ(DetectEncoding(bytes), QByteArray(encoding)) << "whole";
                const qsizetype odd = bytes.size() % 2 ? bytes.size() - 2 : bytes.size() - 1;
                EXPECT_EQ(DetectEncoding(bytes.first(odd)), QByteArray(encoding)) << "cut";
                const qsizetype mid = (bytes.size() / 2) | 1;
                EXPECT_EQ(DetectEncoding(bytes.first(mid)), QByteArray(encoding)) << "half";
            }
        }
    }
}

// Files that are no UTF-16 text, with zero bytes in them and line ends beside
// some: none reads as UTF-16.
TEST_F(EncodingDetectionTest, BinaryFilesAndTextWithNulsAreNoUtf16)
{
    const QByteArray program = ReadFile(QCoreApplication::applicationFilePath());
    const QByteArray packed =
        RunShell(dir(), QStringLiteral("head -c 300000 /dev/urandom | gzip -c"));
    const QByteArray log = EnglishText.toUtf8().repeated(50);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"this test program", program},
        {"its first 4 KiB", program.first(4096)},
        {"gzip data", packed},
        {"a PNG picture's start",
         QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000001000000010080600000000")},
        // What a crash leaves: the log's last lines, then zeros where it was to go on.
        {"a log ending in zeros", log + QByteArray(4096, '\0')},
        {"a log with zeros after a line end", log + QByteArray(1, '\0') + log},
        {"a Chinese log with zeros", ChineseText.toUtf8().repeated(20) + QByteArray(64, '\0')},
    };
    std::vector<std::pair<std::string, QByteArray>> all;
    for (const auto &c : cases)
        all.emplace_back(c.name, c.bytes);
    // Byte encodings' logs with a few zeros after a line end, and many.
    for (const TextCase &c : TextCases) {
        for (const char *encoding : c.encodings) {
            if (QByteArray(encoding).startsWith("UTF-16"))
                continue;
            const QByteArray shortText = ByIconv(dir(), c.text, encoding);
            const QByteArray longText = ByIconv(dir(), Long(c.text), encoding);
            for (const int zeros : {1, 2, 3, 8, 4096}) {
                const std::string name = std::string(c.name) + " in " + encoding + " with " +
                                         std::to_string(zeros) + " zeros";
                all.emplace_back(name, shortText + QByteArray(zeros, '\0'));
                all.emplace_back(name + ", long", longText + QByteArray(zeros, '\0'));
            }
        }
    }
    for (const auto &[name, bytes] : all) {
        SCOPED_TRACE(name);
        for (const qsizetype size : {bytes.size(), bytes.size() - 1}) {
            const QByteArray encoding = DetectEncoding(bytes.first(size));
            EXPECT_FALSE(encoding.startsWith("UTF-16")) << encoding.toStdString() << " " << size;
        }
    }
}

// Logs in GB18030 and Shift_JIS whose lines end in NUL + LF (some NUL CR
// LF), and UTF-16 without a mark, made by Python's encoders (not ours) with
// a fixed seed: Chinese, Japanese, English and mixed lines, from one line
// of a few characters to thousands, a line of random hanzi now and then.
// Each is told as what it is. A text of one or two characters beyond ASCII
// reads as text both ways (虥 alone in GB18030 is a kanji in UTF-16BE):
// such a text in a byte encoding is only never taken for UTF-16.
TEST_F(EncodingDetectionTest, NulLineEndsInByteEncodingsAreNoUtf16AndUtf16IsStillFound)
{
    WriteFile(path(QStringLiteral("corpus.py")), QByteArray(CorpusScript));
    RunShell(dir(), QStringLiteral("mkdir corpus && python3 corpus.py corpus"));
    const QDir corpus(path(QStringLiteral("corpus")));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 452);
    std::map<std::string, int> wrong;
    for (const QString &name : names) {
        const QByteArray bytes = ReadFile(corpus.filePath(name));
        const std::string expected = name.section(QLatin1Char('.'), 1, 1).toStdString();
        const bool tiny = name.section(QLatin1Char('.'), 2).toInt() < 3;
        const std::string found = DetectEncoding(bytes).toStdString();
        SCOPED_TRACE(name.toStdString() + ", " + std::to_string(bytes.size()) + " bytes");
        if (tiny && expected.rfind("UTF-16", 0) != 0) {
            EXPECT_EQ(found.rfind("UTF-16", 0), std::string::npos) << found;
        } else if (!tiny) {
            EXPECT_EQ(found, expected);
            wrong[expected] += found != expected;
        }
    }
    for (const auto &[kind, count] : wrong)
        EXPECT_EQ(count, 0) << kind;
}
