// SPDX-License-Identifier: MIT
// Any bytes as settings.ini: the reader gives a value or "unreadable", never a
// crash, both on the bytes and on the file as data_dir() reads it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include "zelmo_app/storage/ini_reader.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/paths_p.h"

#include <cstdint>
#include <cstdlib>

namespace {
QString work_dir;
QString ini_path;

void drop_messages(QtMsgType, const QMessageLogContext &, const QString &) {}

void remove_work_dir()
{
    QDir(work_dir).removeRecursively();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char name[] = "/tmp/zelmo-fuzz-ini-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    work_dir = QString::fromLocal8Bit(name);
    std::atexit(remove_work_dir);
    // Expansion of $HOME, ~ and friends stays away from the real home.
    setenv("HOME", "/nonexistent/zelmo-fuzz-home", 1);
    setenv("XDG_DATA_HOME", name, 1);
    setenv("ZELMO_FUZZ_VAR", "value with %, $ and ~", 1);
    ini_path = zelmo::paths::settings_ini_path();
    if (!QDir().mkpath(QFileInfo(ini_path).absolutePath()))
        std::abort();
    // Every unreadable input logs a warning; printing them would only slow the run.
    qInstallMessageHandler(drop_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> value =
        zelmo::ini::read_value(bytes, QStringLiteral("app"), QStringLiteral("DataDir"));
    if (value)
        (void)zelmo::paths::_expand_path_value(value->trimmed());
    (void)zelmo::ini::read_value(bytes, QStringLiteral("DEFAULT"), QStringLiteral("x"));

    {
        QFile file(ini_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    (void)zelmo::paths::data_dir();
    return 0;
}
