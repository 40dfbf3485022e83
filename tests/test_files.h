// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <cstdio>

// Writes `bytes` to `path`, making its folder first; the test fails if it cannot.
inline void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The bytes of `path`, or "<unreadable>" so a comparison shows what went wrong.
inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Everything written to the temporary `file` (from std::tmpfile()), which it closes.
inline QByteArray read_back(std::FILE *file)
{
    std::rewind(file);
    QByteArray bytes;
    char chunk[4096];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, file))
        bytes.append(chunk, qsizetype(n));
    std::fclose(file);
    return bytes;
}
