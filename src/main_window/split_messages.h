// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "block_store/split_file.h"
#include "text/file_kind.h"

#include <QString>
#include <QStringList>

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
// After the size line of a file whose start holds NUL bytes or mostly control bytes, or
// that libmagic names a kind that is not text: "(看起来是二进制文件)", with that kind
// when there is one, "(看起来是二进制文件: ELF 64-bit LSB pie executable)".
QString BinaryNote(const FileKind &kind = {});
// Whether a file libmagic names a kind that is not text is shown as text all the same.
QString BinaryQuestion(const QString &path, const FileKind &kind);
// Its answers: show it, and 取消.
QStringList BinaryAnswers();
// "打开 <path> 文件失败"
QString FailureLine(const QString &path);
// The failure line, followed by the reason on its own line when there is one.
QString OpenFailedMessage(const QString &path, const Error &error);
// What the user must be told about a split that ended; empty when nothing.
QString SplitWarning(const QString &path, const QString &tempDir, const SplitOutcome &outcome);

} // namespace tolvane
