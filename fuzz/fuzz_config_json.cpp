// SPDX-License-Identifier: MIT
// Any bytes as config.json: loading gives a valid configuration, and a
// configuration it gives survives a save and a load unchanged.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/paths_p.h"

#include <cstdint>
#include <cstdlib>

namespace {
QString work_dir;

void drop_messages(QtMsgType, const QMessageLogContext &, const QString &) {}

void remove_work_dir()
{
    QDir(work_dir).removeRecursively();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char name[] = "/tmp/zelmo-fuzz-config-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    work_dir = QString::fromLocal8Bit(name);
    std::atexit(remove_work_dir);
    // Nothing may reach the user's real files.
    setenv("HOME", name, 1);
    setenv("XDG_DATA_HOME", name, 1);
    zelmo::paths::set_legacy_data_dir_for_testing(work_dir + QStringLiteral("/legacy"));
    // Every rejected input logs a warning; printing them would only slow the run.
    qInstallMessageHandler(drop_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = work_dir + QStringLiteral("/config.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const zelmo::AppConfig config = zelmo::load_config(path);
    config.to_timer_config(); // throws, and so aborts, if loading let an invalid value through

    const QString saved = work_dir + QStringLiteral("/saved.json");
    zelmo::save_config(config, saved);
    if (zelmo::load_config(saved) != config)
        std::abort();
    return 0;
}
