// Building test files with cfbtool, for the editor's tests without a window.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef CFBTOOL_PATH
#error "CFBTOOL_PATH must name cfbtool"
#endif

// Runs cfbtool with `arguments`, `input` on its standard input; its exit
// status (-1 when it could not run) and, in *out, its standard output.
inline int RunCfbtool(const QStringList& arguments, const QByteArray& input = QByteArray(), QByteArray* out = nullptr) {
    QProcess process;
    process.start(QStringLiteral(CFBTOOL_PATH), arguments);
    if (!process.waitForStarted()) return -1;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (out != nullptr) *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Puts `bytes` as the stream `path` of `file` (made with its storages).
inline void PutStream(const QString& file, const QString& path, const QByteArray& bytes) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        ASSERT_EQ(RunCfbtool({QStringLiteral("mkdir"), QStringLiteral("-p"), file, path.left(slash)}), 0);
    }
    ASSERT_EQ(RunCfbtool({QStringLiteral("put"), file, path}, bytes), 0) << path.toStdString();
}
