// SPDX-License-Identifier: MIT
// Any bytes as state.json: what the reader accepts is a state the engine can
// take up (times not after now, the time run within the planned length, the
// focus count within its bound), and it survives a write and a read unchanged,
// with the kept rows, each of one phase column of whole minutes.
#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include "zelmo_app/storage/state_store.h"

#include <cstdint>
#include <cstdlib>

namespace {
void drop_messages(QtMsgType, const QMessageLogContext &, const QString &) {}
const QDateTime NOW = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(drop_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const zelmo::TimerConfig config;
    const QList<zelmo::SessionRecord> rows = zelmo::unrecorded_from_json(bytes);
    for (const zelmo::SessionRecord &row : rows) {
        const int columns = int(row.focus_minutes().has_value()) + int(row.short_break_minutes().has_value())
                            + int(row.long_break_minutes().has_value());
        if (columns != 1 || row.start_time().isEmpty())
            std::abort();
    }
    const std::optional<zelmo::RunState> state = zelmo::state_from_json(bytes, NOW, config);
    if (!state)
        return 0;
    if (state->saved_at > NOW.addSecs(60) || state->focus_completed_in_cycle < 0
        || state->focus_completed_in_cycle > zelmo::TimerEngine::MAX_FOCUS_COMPLETED_IN_CYCLE)
        std::abort();
    if (state->phase != zelmo::Phase::idle
        && (state->total_seconds <= 0 || state->elapsed_seconds < 0 || state->elapsed_seconds > state->total_seconds
            || state->started_at > state->saved_at))
        std::abort();
    const QByteArray written = zelmo::state_to_json(*state, rows);
    const std::optional<zelmo::RunState> again = zelmo::state_from_json(written, NOW, config);
    if (!again || *again != *state || zelmo::unrecorded_from_json(written) != rows)
        std::abort();
    return 0;
}
