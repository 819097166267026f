// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/split_file.h"

#include <QString>

#include <cstdint>

namespace tolvane {

// The sentences the window shows about opening and splitting a file.

// "<path> 的大小是 <n> Bytes,<k> K"
QString SizeLine(const QString &path, std::int64_t length);
// ",载入时间: <seconds>秒", appended to the size line when a split ends well.
QString TimingSuffix(double seconds);
// The size line with how far a running split got.
QString ProgressLine(const QString &sizeLine, std::int64_t done, std::int64_t total);
// "<path> 是 gzip 压缩文件,大小 <n> Bytes,正在解压", while a compressed file unpacks.
QString UnpackingLine(const QString &path, const char *packingName, std::int64_t packedLength);
// The unpacking line with how much of the compressed file is read.
QString UnpackProgressLine(const QString &unpackingLine, std::int64_t done, std::int64_t total);
// ",压缩后 <n> Bytes", appended to the size line of a compressed file's text.
QString PackedSuffix(std::int64_t packedLength);
// ",末尾 <n> Bytes 不是压缩数据,已略过", when bytes follow a compressed file's data.
QString TrailingSuffix(std::int64_t trailingBytes);
// After the size line of a file whose start holds NUL bytes or mostly control bytes.
QString BinaryNote();
// "打开 <path> 文件失败"
QString FailureLine(const QString &path);
// The failure line, followed by the reason on its own line when there is one.
QString OpenFailedMessage(const QString &path, const Error &error);
// What the user must be told about a split that ended; empty when nothing.
QString SplitWarning(const QString &path, const QString &tempDir, const SplitOutcome &outcome);

} // namespace tolvane
