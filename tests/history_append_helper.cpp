// SPDX-License-Identifier: MIT
// One zelmo's phase ends, as fast as they come, on a data folder that another
// process appends to at the same time:
//   history_append_helper <folder> <machine> <rounds> <start, ms since the epoch>
// Round n is a phase of 1 + n minutes that started at 08:00 on 1 Jan 2026, a
// focus for machine "a", a short break for any other, so every row differs.
// Exits with 3 when history.csv held a row twice after any of its appends: a
// later merge would mend that, so the end alone does not show it.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QThread>

#include "zelmo_app/core/timer_types.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

using namespace zelmo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const CsvStorage storage(args.at(1) + QStringLiteral("/history.csv"));
    SyncedHistory synced(storage, args.at(2));
    const int rounds = args.at(3).toInt();
    const qint64 wait = args.at(4).toLongLong() - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(quint64(wait));
    const Phase phase = args.at(2) == QLatin1String("a") ? Phase::focus : Phase::short_break;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int n = 0; n < rounds; ++n) {
        const QDateTime at = start.addSecs(n * 3600);
        synced.append(SessionRecord::from_phase_finished(
            PhaseFinished(phase, 1 + n, (1 + n) * 60, at, at.addSecs((1 + n) * 60), 1)));
        QFile file(storage.path());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QSet<QByteArray> lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.endsWith('\n') && lines.contains(line))
                return 3;
            lines.insert(line);
        }
    }
    return 0;
}
